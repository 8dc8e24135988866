#include "stores/journal_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/file_pool.h"
#include "support/journal_support.h"
#include "runtime/filelock.h"

namespace {

using zvtest::JournalRoot;

class JournalIo : public JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        ASSERT_EQ(ZV_FilePoolStart(0), ZV_OK);
    }
    std::string path_ = root_ / "LOG_0315.265";
};

TEST_F(JournalIo, AnotherProcessHoldingByteZeroKeepsTheFileFromOpening) {
    zvtest::put_file(path_, std::string(120, 'h'));
    {
        zvtest::ByteZeroHolder holder(path_);
        ASSERT_TRUE(holder.locked());
        ZV_POOLFILE* file = nullptr;
        EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_EACCES);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 1, 1000), ZV_EACCES);
        holder.release();
        ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 1, 1000), ZV_OK);
        EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
        EXPECT_EQ(file, nullptr);
    }
    // While this process holds the byte, another descriptor of the file is refused too.
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    ZV_FILE* other = nullptr;
    ASSERT_EQ(ZV_FileOpen(&other, path_.c_str(), ZV_OPEN_READWRITE | ZV_OPEN_EXISTING, nullptr),
              ZV_OK);
    EXPECT_EQ(ZV_FileLock(&other, 0, 1), ZV_EACCES);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    EXPECT_EQ(ZV_FileLock(&other, 0, 1), ZV_OK);
    ZV_FileClose(&other);
}

TEST_F(JournalIo, OpenModes) {
    ZV_POOLFILE* file = nullptr;
    EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 1, 1000), ZV_ENOENT);
    EXPECT_FALSE(zvtest::exists(path_));
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    EXPECT_TRUE(zvtest::exists(path_));
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);   // closing twice is harmless
}

TEST_F(JournalIo, RecordsAreScrambledOnDiskOnly) {
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    char record[40];
    std::memset(record, '.', sizeof(record));
    std::memcpy(record + 10, "12345678901234567890", 20);
    char written[40];
    std::memcpy(written, record, sizeof(record));
    ASSERT_EQ(GravaComRetentativa(&file, written, sizeof(written), 40, 10, 20), ZV_OK);
    // The buffer written holds the scrambled field, as the file does.
    const std::string disk = zvtest::file_bytes(path_);
    ASSERT_EQ(disk.size(), 80u);
    EXPECT_EQ(disk.substr(40), std::string(written, sizeof(written)));
    EXPECT_NE(disk.substr(50, 20), "12345678901234567890");
    EXPECT_GE(disk[50], 'a');
    EXPECT_LE(disk[50], 'j');
    EXPECT_EQ(disk.substr(40, 10), std::string(10, '.'));

    char read[40];
    ASSERT_EQ(LeComRetentativa(&file, read, sizeof(read), 40, 10, 20), ZV_OK);
    EXPECT_EQ(std::string(read, sizeof(read)), std::string(record, sizeof(record)));
    // Unscrambled only when asked; a field outside the buffer is left alone.
    ASSERT_EQ(LeComRetentativa(&file, read, sizeof(read), 40, 0, 0), ZV_OK);
    EXPECT_EQ(std::string(read, sizeof(read)), disk.substr(40));
    ASSERT_EQ(GravaComRetentativa(&file, record, sizeof(record), 0, 30, 20), ZV_OK);
    EXPECT_EQ(zvtest::file_bytes(path_).substr(0, 40), std::string(record, sizeof(record)));

    // A read past the end is short every time: ZV_EILSEQ after the attempts.
    EXPECT_EQ(LeComRetentativa(&file, read, sizeof(read), 60, 0, 0), ZV_EILSEQ);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
}

}  // namespace
