// A fake Vessa host for the tests of the host exchange: an HTTP/1.1 server on loopback (on the
// scripted server of support/httpserver.h, plain or TLS with the test CA's host certificate, on
// a port the system picks) that takes POSTs of text/xml at "/Authorize", "/Cancellation" and
// "/TransactionStatusReport" and answers each with the next reply of its script: an acceptor
// document under the namespace "urn:<Name>V02.1" (the authorisation, cancellation or status
// report response of the path, or a rejection), or one of the server's faults. A reply may
// name the request it answers (its path, its amount): a request takes the first reply of the
// script that fits it, so a reply meant for one request is never taken by another that comes
// first (a reversal still on its way, a retry). Without a fitting reply left it approves. A
// reply may hold its request until the test releases it.
//
// It also takes the terminal manager's StatusReport documents at "/Report": a report that asks
// for "MGTP" gets a ManagementPlanReplacement (DwnldTrf and one data set whose Actn items name
// each table with its DataSetId Nm and Vrsn), one that asks for "TRPR" data sets gets an
// AcceptorConfigurationUpdate with a data set per table asked, in the order asked, filled from
// the reply's tables; a rejection is a TerminalManagementRejection. Without scripted tables it
// sends DefaultTables(), whose BIN ranges cover the test cards (4..., 5... and 6...).
//
// Every request is read with expat (not through the module's tables) into the paths and values
// of its elements and kept for assertions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vessatest {

// One operation item of a status report (under Tx/Oprs).
struct Operation {
    bool cancellation = false;  // Cxl, else Authstn
    std::string rcptOprId;      // Authstn only
    std::string acqrrDtTm;
    std::string amount;         // AuthrsdAmt or Amt
    std::string rspn = "APPR";
    std::string rspnRsn = "0000";
    std::string authstnCd;      // Authstn only
};

// One Actn item: ActnTp, MsgToPres/MsgDstn and MsgToPres/MsgCntt.
struct Action {
    std::string type;
    std::string destination;
    std::string content;
};

// One item of a host table: its elements (name, value) in order; an element left out is absent.
using TableItem = std::vector<std::pair<std::string, std::string>>;

// The four tables of a configuration update.
struct Tables {
    std::vector<TableItem> aids;    // TermnlParams/AidTbl/Aid
    std::vector<TableItem> capks;   // TermnlParams/CapkTable/Capk
    std::vector<TableItem> bins;    // TermnlParams/BinRngTbl/BinRng
    std::vector<TableItem> brands;  // TermnlParams/CrdBrdTbl/CrdBrd
};

// The shipped set: two AIDs, one CA key, BIN ranges 4000000000-4999999999,
// 5000000000-5999999999 and 6000000000-6999999999 each with a credit (type 2) and a debit
// (type 1) brand, and those six brands.
Tables DefaultTables();
// Item builders with every column of the table's line (values may be overridden after).
TableItem AidItem(const std::string& aid, const std::string& appName);
TableItem BinItem(const std::string& min, const std::string& max, const std::string& brand);
TableItem BrandItem(const std::string& id, const std::string& description,
                    const std::string& type);
// Sets (or with an empty value removes) an element of the item.
void SetElement(TableItem& item, const std::string& name, const std::string& value);

// The table versions of the default management plan: AIDS, CAPKS, BINS, CARDBRANDS.
std::vector<std::pair<std::string, std::string>> DefaultPlan();

struct Reply {
    enum class Kind {
        Response,   // the response document of the path
        Rejection,  // AcceptorRejection with RjctRsn and AddtlInf
    };
    Kind kind = Kind::Response;

    // The request it answers: its path ("/Authorize") and its amount (the TtlAmt of an
    // authorisation or cancellation, "2000"); empty: any.
    std::string forPath;
    std::string forAmount;

    // Response: values written only when not empty; the amount "=" repeats the request's.
    std::string rspn = "APPR";
    std::string rspnRsn = "0000";
    std::string authstnCd = "A1B2C3";
    std::string amount = "=";
    std::string rcptTxId = "000000000000REC00001";
    std::string txDtTm = "2026-12-12T10:11:12";
    std::string iccData;
    std::string balance;
    std::vector<Action> actions;
    std::vector<Operation> operations;  // status report: the items of the first Oprs

    // Terminal management ("/Report"): the DwnldTrf and CreDtTm of the header, the (Nm, Vrsn)
    // items of the plan and the tables of the configuration update.
    std::string dwnldTrf = "true";
    std::vector<std::pair<std::string, std::string>> plan = DefaultPlan();
    Tables tables = DefaultTables();

    // Rejection.
    std::string rjctRsn;
    std::string addtlInf;

    // A response document also names the rejection namespace.
    bool bothNamespaces = false;

    // Faults of the server.
    int delayMs = 0;          // wait before answering
    bool hold = false;        // wait until release() (or the host ends) before answering
    bool close = false;       // close the connection without an answer
    bool reset = false;       // reset the connection (RST) without an answer
    int status = 200;         // another status is sent with the document as its body
    bool malformed = false;   // the document is cut inside an element
    bool chunked = false;     // the body in chunks
    std::string raw;          // not empty: the body as it stands
};

// A request as received: its path, content type, body and the elements of its document.
struct Request {
    int connection = 0;  // the connection it came on, numbered from 0 as they were accepted
    std::string path;
    std::string contentType;
    std::string body;
    std::string rootNamespace;  // the xmlns of "Document"
    // Every element's path below "Document" ("AccptrAuthstnReq/Hdr/MsgFctn") with its text
    // (empty for an element with children), in document order.
    std::vector<std::pair<std::string, std::string>> elements;
    // How long the host took to answer it, in milliseconds (delay and hold included); -1 while
    // the answer is not given yet.
    int64_t answerMs = -1;
    // The same in microseconds, from the request read to the answer made (for the benchmark).
    int64_t answerUs = -1;

    // The text of the first element of the path; empty when absent.
    std::string value(const std::string& path) const;
    // The texts of every element of the path.
    std::vector<std::string> values(const std::string& path) const;
    bool has(const std::string& path) const;
    // The TtlAmt of an authorisation or cancellation request; empty for others.
    std::string amount() const;
};

struct Options {
    bool tls = false;
    std::string certFile{};
    std::string keyFile{};
    uint16_t port = 0;  // 0: a port the system picks; else that port (the host back up)
    // Each request answered gets a RcptTxId of its own ("000000000000REC00001" for the first,
    // then ...002, counted over all requests) instead of the reply's, as a real host numbers
    // its transactions (the reprint store keys its receipts by it).
    bool receiptPerRequest = false;
};

class VessaHost {
  public:
    explicit VessaHost(Options options = {});
    ~VessaHost();
    VessaHost(const VessaHost&) = delete;
    VessaHost& operator=(const VessaHost&) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:<port>" or "https://localhost:<port>".
    std::string url() const;

    // Appends replies to the script; each request takes the first one that fits it.
    void push(Reply reply);
    std::vector<Request> requests() const;
    // Waits up to limit_ms until at least count requests arrived; true when they did.
    bool waitRequests(size_t count, int limit_ms) const;
    // Waits up to limit_ms until a request is held; true when one is.
    bool waitHeld(int limit_ms) const;
    // Lets every held request be answered (and those held later too, when forever is set).
    void release(bool forever = false);

    // Connections accepted so far; waits up to limit_ms until count of them were.
    int connections() const;
    bool waitConnections(int count, int limit_ms) const;
    // TLS: connections accepted from now on dribble the host's side of the handshake, a byte
    // every byteDelayMs (0: at once again).
    void dribbleHandshakes(int byteDelayMs);

    // The document a reply gives for a request path (as the server sends it).
    static std::string document(const Reply& reply, const std::string& path,
                                const Request& request);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace vessatest
