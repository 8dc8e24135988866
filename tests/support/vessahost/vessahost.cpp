// The fake Vessa host: replies built from a script, requests read with expat.
#include "support/vessahost.h"

#include <expat.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "support/httpserver.h"

namespace vessatest {

namespace {

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// "<name>value</name>" when the value is not empty.
std::string leaf(const char* name, const std::string& value) {
    if (value.empty()) return "";
    return std::string("<") + name + ">" + escape(value) + "</" + name + ">";
}
std::string node(const char* name, const std::string& content) {
    if (content.empty()) return "";
    return std::string("<") + name + ">" + content + "</" + name + ">";
}

std::string urn(const std::string& name) {
    return "urn:" + name + "V02.1";
}

// ---- Reading a request ----------------------------------------------------------------------

struct Parse {
    Request* request;
    std::vector<std::string> stack;
    std::vector<size_t> index;  // the element entry of each open element
    bool failed = false;
};

std::string local_name(const char* name) {
    std::string n(name);
    const size_t sep = n.rfind(':');
    return sep == std::string::npos ? n : n.substr(sep + 1);
}

void XMLCALL on_start(void* data, const char* name, const char** attributes) {
    Parse* p = static_cast<Parse*>(data);
    const std::string local = local_name(name);
    if (p->stack.empty()) {
        for (int i = 0; attributes[i] != nullptr; i += 2)
            if (std::string(attributes[i]) == "xmlns") p->request->rootNamespace = attributes[i + 1];
        p->stack.push_back(local);
        p->index.push_back(std::string::npos);
        return;
    }
    std::string path;
    for (size_t i = 1; i < p->stack.size(); ++i) path += p->stack[i] + "/";
    path += local;
    p->stack.push_back(local);
    p->index.push_back(p->request->elements.size());
    p->request->elements.emplace_back(path, "");
}

void XMLCALL on_end(void* data, const char*) {
    Parse* p = static_cast<Parse*>(data);
    p->stack.pop_back();
    p->index.pop_back();
}

void XMLCALL on_text(void* data, const char* text, int length) {
    Parse* p = static_cast<Parse*>(data);
    if (p->index.empty() || p->index.back() == std::string::npos) return;
    p->request->elements[p->index.back()].second.append(text, size_t(length));
}

Request read_request(const httptest::Received& received) {
    Request request;
    request.connection = received.connection;
    const std::string line = received.requestLine();
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    if (first != std::string::npos && second != std::string::npos)
        request.path = line.substr(first + 1, second - first - 1);
    request.contentType = received.header("Content-Type");
    request.body = received.body;
    XML_Parser parser = XML_ParserCreate(nullptr);
    Parse parse{&request, {}, {}};
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_Parse(parser, request.body.data(), int(request.body.size()), 1);
    XML_ParserFree(parser);
    // An element with children keeps no text of its own.
    for (size_t i = 0; i + 1 < request.elements.size(); ++i) {
        const std::string& path = request.elements[i].first;
        if (request.elements[i + 1].first.rfind(path + "/", 0) == 0) request.elements[i].second.clear();
    }
    return request;
}

// ---- Replies ----------------------------------------------------------------------------------

std::string actions(const Reply& reply) {
    std::string out;
    for (const Action& a : reply.actions)
        out += "<Actn>" + leaf("ActnTp", a.type) +
               node("MsgToPres", leaf("MsgDstn", a.destination) + leaf("MsgCntt", a.content)) +
               "</Actn>";
    return out;
}

std::string result(const Reply& reply) {
    return node("AuthstnRslt",
                node("RspnToAuthstn", leaf("Rspn", reply.rspn) + leaf("RspnRsn", reply.rspnRsn)) +
                    leaf("AuthstnCd", reply.authstnCd));
}

std::string header(const char* function) {
    return "<Hdr><MsgFctn>" + std::string(function) + "</MsgFctn><PrtcolVrsn>2.0</PrtcolVrsn></Hdr>";
}

std::string table_items(const char* element, const std::vector<TableItem>& items) {
    std::string out;
    for (const TableItem& item : items) {
        std::string content;
        for (const auto& [name, value] : item) content += leaf(name.c_str(), value);
        out += std::string("<") + element + ">" + content + "</" + element + ">";
    }
    return out;
}

// The terminal manager's reply to a StatusReport: the plan, the tables asked, or a rejection.
std::string terminal_management(const Reply& reply, const Request& request, std::string* name) {
    const std::string hdr = "<Hdr>" + leaf("DwnldTrf", reply.dwnldTrf) + leaf("FrmtVrsn", "2.0") +
                            leaf("CreDtTm", reply.txDtTm) + "</Hdr>";
    const std::string poi = node("POIId", leaf("Id", request.value("StsRpt/StsRpt/POIId/Id")));
    if (reply.kind == Reply::Kind::Rejection) {
        *name = "TerminalManagementRejection";
        return "<TermnlMgmtRjctn>" + hdr +
               node("Rjct", leaf("RjctRsn", reply.rjctRsn) + leaf("AddtlInf", reply.addtlInf)) +
               "</TermnlMgmtRjctn>";
    }
    const std::vector<std::string> asked =
        request.values("StsRpt/StsRpt/DataSet/Cntt/DataSetReqrd/Id/Nm");
    if (asked.empty()) {
        *name = "ManagementPlanReplacement";
        std::string actions;
        for (const auto& [table, version] : reply.plan)
            actions += "<Actn>" + leaf("Tp", "DWNL") +
                       node("DataSetId", leaf("Nm", table) + leaf("Tp", "TRPR") +
                                             leaf("Vrsn", version)) +
                       "</Actn>";
        return "<MgmtPlanRplcmnt>" + hdr + "<MgmtPlan>" + poi +
               node("DataSet", node("Id", leaf("Tp", "MGTP")) + node("Cntt", actions)) +
               "</MgmtPlan></MgmtPlanRplcmnt>";
    }
    *name = "AcceptorConfigurationUpdate";
    std::string data_sets;
    for (const std::string& table : asked) {
        std::string params;
        if (table == "AIDS") params = node("AidTbl", table_items("Aid", reply.tables.aids));
        else if (table == "CAPKS") params = node("CapkTable", table_items("Capk", reply.tables.capks));
        else if (table == "BINS") params = node("BinRngTbl", table_items("BinRng", reply.tables.bins));
        else if (table == "CARDBRANDS")
            params = node("CrdBrdTbl", table_items("CrdBrd", reply.tables.brands));
        data_sets += "<DataSet>" + node("Id", leaf("Nm", table) + leaf("Tp", "TRPR")) +
                     "<Cntt><TermnlParams>" + params + "</TermnlParams></Cntt></DataSet>";
    }
    return "<AccptrCfgtnUpd>" + hdr + "<AccptrCfgtn>" + poi + data_sets +
           "</AccptrCfgtn></AccptrCfgtnUpd>";
}

}  // namespace

void SetElement(TableItem& item, const std::string& name, const std::string& value) {
    for (auto it = item.begin(); it != item.end(); ++it) {
        if (it->first != name) continue;
        if (value.empty()) item.erase(it);
        else it->second = value;
        return;
    }
    if (!value.empty()) item.emplace_back(name, value);
}

TableItem AidItem(const std::string& aid, const std::string& appName) {
    const std::string length = std::to_string(aid.size() / 2);
    return {{"AID", aid},
            {"BrandId", "01"},
            {"AppName", appName},
            {"AidLen", length.size() < 2 ? "0" + length : length},
            {"SelFlag", "01"},
            {"Priority", "01"},
            {"TargetPer", "20"},
            {"MaxTargetPer", "50"},
            {"FloorLimitCheck", "01"},
            {"RandTransSel", "01"},
            {"VelocityCheck", "01"},
            {"FloorLimit", "00000000"},
            {"Threshold", "0000"},
            {"TACDenial", "0010000000"},
            {"TACDefault", "DC4000A800"},
            {"TACOnline", "DC4004F800"},
            {"dDol", "9F3704"},
            {"tDol", "9F0802"},
            {"Version", "008C00"},
            {"RiskMainData", "00000000000000000000"},
            {"Recidx", "01"},
            {"ApplicationType", "01"},
            {"TerminalCountry", "076"},
            {"TerminalCurrencyCode", "986"},
            {"TerminalCurrencyExponent", "2"},
            {"AdditionalTerminalCapabilities", "6000F0A001"},
            {"TerminalType", "22"},
            {"CTLSZEROAM", "0"},
            {"TCC", "R"},
            {"CTLSMODE", "1"},
            {"CTLSTRNLIM", "00010000"},
            {"CTLSFLRLIM", "00000000"},
            {"CTLSCVMLIM", "00005000"},
            {"CTLSAPPVER", "0002"},
            {"AcquirerNumber", "01"},
            {"MerchantId", "000000000000001"},
            {"TerminalId", "TERM0001"},
            {"MCC", "5411"},
            {"TerminalCapabilities", "E0F8C8"}};
}

TableItem BinItem(const std::string& min, const std::string& max, const std::string& brand) {
    return {{"MinRange", min}, {"MaxRange", max}, {"TefBrandId", brand}, {"DataSetVersion", "1"}};
}

TableItem BrandItem(const std::string& id, const std::string& description,
                    const std::string& type) {
    return {{"Id", id}, {"Description", description}, {"BrandType", type}};
}

Tables DefaultTables() {
    Tables t;
    t.aids = {AidItem("A0000000031010", "VISA CREDITO"), AidItem("A0000000041010", "MASTERCARD")};
    t.capks = {{{"CapkIdx", "92"},
                {"CheckSum", "429C954A3859CEF91295F663C963E582ED6EB253"},
                {"CheckSumStatus", "1"},
                {"DataSetVersion", "1"},
                {"Exponent", "03"},
                {"Modulus", std::string(352, 'A')},
                {"RID", "A000000003"},
                {"RecIdx", "01"},
                {"ExponentLen", "1"},
                {"ModulusLen", "176"},
                {"AcquirerNumber", "01"}}};
    t.bins = {BinItem("4000000000", "4999999999", "001"), BinItem("4000000000", "4999999999", "002"),
              BinItem("5000000000", "5999999999", "003"), BinItem("5000000000", "5999999999", "004"),
              BinItem("6000000000", "6999999999", "005"), BinItem("6000000000", "6999999999", "006")};
    t.brands = {BrandItem("001", "VISA CREDITO", "2"),   BrandItem("002", "VISA DEBITO", "1"),
                BrandItem("003", "MASTER CREDITO", "2"), BrandItem("004", "MASTER DEBITO", "1"),
                BrandItem("005", "ELO CREDITO", "2"),    BrandItem("006", "ELO DEBITO", "1")};
    return t;
}

std::vector<std::pair<std::string, std::string>> DefaultPlan() {
    return {{"AIDS", "00000011"}, {"CAPKS", "00000012"}, {"BINS", "00000013"},
            {"CARDBRANDS", "00000014"}};
}

std::string Request::value(const std::string& path) const {
    for (const auto& e : elements)
        if (e.first == path) return e.second;
    return "";
}

std::vector<std::string> Request::values(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& e : elements)
        if (e.first == path) out.push_back(e.second);
    return out;
}

std::string Request::amount() const {
    const std::string autorizacao = value("AccptrAuthstnReq/AuthstnReq/Tx/TxDtls/TtlAmt");
    return !autorizacao.empty() ? autorizacao : value("AccptrCxlReq/CxlReq/Tx/TxDtls/TtlAmt");
}

bool Request::has(const std::string& path) const {
    for (const auto& e : elements)
        if (e.first == path) return true;
    return false;
}

std::string VessaHost::document(const Reply& reply, const std::string& path,
                                const Request& request) {
    if (!reply.raw.empty()) return reply.raw;
    std::string name;
    std::string content;
    if (path == "/Report") {
        content = terminal_management(reply, request, &name);
    } else if (reply.kind == Reply::Kind::Rejection) {
        name = "AcceptorRejection";
        content = "<AccptrRjctn>" + header("RJCT") +
                  node("Rjct", leaf("RjctRsn", reply.rjctRsn) + leaf("AddtlInf", reply.addtlInf)) +
                  "</AccptrRjctn>";
    } else {
        std::string amount = reply.amount;
        if (amount == "=") amount = request.amount();
        const std::string txId = node("TxId", leaf("TxDtTm", reply.txDtTm));
        if (path == "/Cancellation") {
            name = "AcceptorCancellationResponse";
            content = "<AccptrCxlRspn>" + header("CCAP") + "<CxlRspn>" +
                      node("Tx", txId + leaf("RcptTxId", reply.rcptTxId) +
                                     node("TxDtls", leaf("Ccy", "986") + leaf("TtlAmt", amount))) +
                      node("TxRspn", result(reply) + actions(reply)) + "</CxlRspn></AccptrCxlRspn>";
        } else if (path == "/CompletionAdvice") {
            name = "AcceptorCompletionAdviceResponse";
            content = "<AccptrCmpltnAdvcRspn>" + header("CMPK") + "<CmpltnAdvcRspn>" +
                      node("Tx", txId + leaf("Rspn", reply.rspn)) +
                      "</CmpltnAdvcRspn></AccptrCmpltnAdvcRspn>";
        } else if (path == "/TransactionStatusReport") {
            name = "AcceptorTransactionStatusReportResponse";
            std::string operations;
            for (const Operation& o : reply.operations) {
                if (o.cancellation)
                    operations += node("Cxl", leaf("AcqrrDtTm", o.acqrrDtTm) + leaf("Amt", o.amount) +
                                                  leaf("Rspn", o.rspn) + leaf("RspnRsn", o.rspnRsn));
                else
                    operations +=
                        node("Authstn", leaf("RcptOprId", o.rcptOprId) +
                                            leaf("AcqrrDtTm", o.acqrrDtTm) +
                                            leaf("AuthrsdAmt", o.amount) + leaf("Rspn", o.rspn) +
                                            leaf("RspnRsn", o.rspnRsn) +
                                            leaf("AuthstnCd", o.authstnCd));
            }
            content = "<AccptrTxStsRptRspn>" + header("TSRP") + "<TxStsRptRspn><Tx>" +
                      leaf("TxRpt", "OPRS") + node("Oprs", operations) +
                      "</Tx></TxStsRptRspn></AccptrTxStsRptRspn>";
        } else {
            name = "AcceptorAuthorisationResponse";
            content = "<AccptrAuthstnRspn>" + header("AUTP") + "<AuthstnRspn>" +
                      node("Tx", txId + leaf("RcptTxId", reply.rcptTxId) +
                                     node("TxDtls", leaf("Ccy", "986") + leaf("TtlAmt", amount) +
                                                        leaf("ICCRltdData", reply.iccData))) +
                      node("TxRspn", result(reply) + node("Bal", leaf("Amt", reply.balance)) +
                                         actions(reply)) +
                      "</AuthstnRspn></AccptrAuthstnRspn>";
        }
    }
    std::string other;
    if (reply.bothNamespaces && reply.kind == Reply::Kind::Response)
        other = " xmlns:o=\"" + urn("AcceptorRejection") + "\"";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document xmlns=\"" + urn(name) +
                       "\"" + other + ">" + content + "</Document>";
    if (reply.malformed) text = text.substr(0, text.size() / 2) + "<<";
    return text;
}

struct VessaHost::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Reply> script;
    std::vector<Request> requests;
    int held = 0;                // requests waiting for release()
    uint64_t releases = 0;       // release() calls so far
    bool releaseForever = false;  // also set when the host ends
    bool receiptPerRequest = false;
    std::unique_ptr<httptest::Server> server;

    httptest::Answer answer(const httptest::Received& received) {
        const auto start = std::chrono::steady_clock::now();
        Request request = read_request(received);
        Reply reply;
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            index = requests.size();
            requests.push_back(request);
            // The first reply meant for this request, taken as it arrives.
            const std::string amount = request.amount();
            for (auto it = script.begin(); it != script.end(); ++it) {
                if ((!it->forPath.empty() && it->forPath != request.path) ||
                    (!it->forAmount.empty() && it->forAmount != amount))
                    continue;
                reply = *it;
                script.erase(it);
                break;
            }
            changed.notify_all();
        }
        if (receiptPerRequest) {
            char id[24];
            std::snprintf(id, sizeof id, "%012zuREC%05zu", (index + 1) / 100000,
                          (index + 1) % 100000);
            reply.rcptTxId = id;
        }
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        if (reply.hold) {
            std::unique_lock<std::mutex> lock(mutex);
            const uint64_t seen = releases;
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return releaseForever || releases != seen; });
            --held;
        }
        httptest::Answer a;
        a.status = reply.status;
        a.closeWithoutAnswer = reply.close;
        a.resetWithoutAnswer = reply.reset;
        a.headers.push_back("Content-Type: text/xml; charset=utf-8");
        a.body = VessaHost::document(reply, request.path, request);
        if (reply.chunked) {
            a.framing = httptest::Answer::Framing::Chunked;
            a.chunkSize = 100;
        }
        std::lock_guard<std::mutex> lock(mutex);
        const auto took = std::chrono::steady_clock::now() - start;
        requests[index].answerMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        requests[index].answerUs =
            std::chrono::duration_cast<std::chrono::microseconds>(took).count();
        return a;
    }
};

VessaHost::VessaHost(Options options) : state_(std::make_shared<State>()) {
    httptest::Options o;
    o.tls = options.tls;
    o.certFile = options.certFile;
    o.keyFile = options.keyFile;
    o.port = options.port;
    state_->receiptPerRequest = options.receiptPerRequest;
    std::weak_ptr<State> state = state_;
    o.responder = [state](const httptest::Received& received) {
        auto s = state.lock();
        return s ? s->answer(received) : httptest::Answer{};
    };
    state_->server = std::make_unique<httptest::Server>(o);
}

VessaHost::~VessaHost() {
    release(true);
    state_->server.reset();
}

uint16_t VessaHost::port() const {
    return state_->server->port();
}

std::string VessaHost::url() const {
    return state_->server->url();
}

void VessaHost::push(Reply reply) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->script.push_back(std::move(reply));
}

std::vector<Request> VessaHost::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

bool VessaHost::waitRequests(size_t count, int limit_ms) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                    [&] { return state_->requests.size() >= count; });
}

bool VessaHost::waitHeld(int limit_ms) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                    [&] { return state_->held > 0; });
}

int VessaHost::connections() const {
    return state_->server->connections();
}

bool VessaHost::waitConnections(int count, int limit_ms) const {
    return state_->server->waitConnections(count, limit_ms);
}

void VessaHost::dribbleHandshakes(int byteDelayMs) {
    state_->server->dribbleHandshakes(byteDelayMs);
}

void VessaHost::release(bool forever) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->releases;
    if (forever) state_->releaseForever = true;
    state_->changed.notify_all();
}

}  // namespace vessatest
