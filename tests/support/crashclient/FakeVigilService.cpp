#include "tests/support/crashclient/FakeVigilService.h"

#include <chrono>
#include <cstdio>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace testsupport {

namespace {

// The answer the service gives a crash upload it took.
constexpr const char* kReceived =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict/></plist>";

// The <crash> children in the order the client writes them.
const char* const kCrashFields[] = {"applicationname", "uuids",    "bundleidentifier",
                                    "systemversion",   "platform", "senderversion",
                                    "version",         "uuid",     "log",
                                    "userid",          "contact",  "description"};

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string content(xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

std::vector<xmlNode*> elements(xmlNode* parent) {
    std::vector<xmlNode*> out;
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            out.push_back(child);
    }
    return out;
}

std::string nameOf(xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// The crashes of the document, or what is wrong with it.
std::variant<std::vector<UploadedCrash>, std::string> readCrashes(const std::string& xml) {
    // No network, no entity expansion: the document is read as it stands.
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "crash.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return std::string("the document is not well-formed XML");
    std::vector<UploadedCrash> crashes;
    std::string problem;
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root || nameOf(root) != "crashes")
        problem = "the root element is not <crashes>";
    for (xmlNode* crash : root&& problem.empty() ? elements(root) : std::vector<xmlNode*>{}) {
        const std::vector<xmlNode*> fields = elements(crash);
        if (nameOf(crash) != "crash" || fields.size() != std::size(kCrashFields)) {
            problem =
                "a <crash> element does not have its " + std::to_string(std::size(kCrashFields)) + " fields";
            break;
        }
        UploadedCrash read;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (nameOf(fields[i]) != kCrashFields[i]) {
                problem = "field " + std::to_string(i) + " of a <crash> is <" + nameOf(fields[i]) +
                          ">, not <" + kCrashFields[i] + ">";
                break;
            }
            read.fields[kCrashFields[i]] = content(fields[i]);
            if (nameOf(fields[i]) == "uuids")
                for (xmlNode* uuid : elements(fields[i]))
                    read.uuids.push_back({attribute(uuid, "type"), attribute(uuid, "arch"), content(uuid)});
        }
        crashes.push_back(std::move(read));
    }
    xmlFreeDoc(doc);
    if (!problem.empty())
        return problem;
    if (crashes.empty())
        return std::string("the document holds no crash");
    return crashes;
}

} // namespace

const std::string& UploadedCrash::operator[](const std::string& field) const {
    static const std::string none;
    const auto it = fields.find(field);
    return it == fields.end() ? none : it->second;
}

FakeVigilService::FakeVigilService(std::string appIdentifier)
    : appIdentifier_(std::move(appIdentifier)), server_(std::make_unique<HttpTestServer>()),
      crashReply_(HttpReply::text(kReceived, 200, "text/xml")),
      feedReply_(HttpReply::text("[]", 200, "application/json")) {
    server_->on("*", "/api/2/apps/" + appIdentifier_ + "/crashes", [this](const HttpRequestRecord& request) {
        auto read = readUpload(request);
        std::lock_guard lock(mutex_);
        if (auto* upload = std::get_if<CrashUpload>(&read))
            uploads_.push_back(std::move(*upload));
        else
            malformed_.push_back(std::get<std::string>(read));
        return crashReply_;
    });
    server_->on("GET", "/api/2/apps/" + appIdentifier_, [this](const HttpRequestRecord& request) {
        std::unique_lock lock(mutex_);
        feedRequests_.push_back(request);
        feedReleased_.wait_for(lock, std::chrono::seconds(30), [this] { return !holdingFeed_; });
        return feedReply_;
    });
}

FakeVigilService::~FakeVigilService() {
    releaseFeedAnswers(); // a held request would keep the server from stopping
}

void FakeVigilService::holdFeedAnswers() {
    std::lock_guard lock(mutex_);
    holdingFeed_ = true;
}

void FakeVigilService::releaseFeedAnswers() {
    {
        std::lock_guard lock(mutex_);
        holdingFeed_ = false;
    }
    feedReleased_.notify_all();
}

std::string FakeVigilService::baseURL() const {
    return server_->baseURL() + "/";
}

void FakeVigilService::setCrashReply(HttpReply reply) {
    std::lock_guard lock(mutex_);
    crashReply_ = std::move(reply);
}

std::vector<CrashUpload> FakeVigilService::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

std::vector<std::string> FakeVigilService::malformedUploads() const {
    std::lock_guard lock(mutex_);
    return malformed_;
}

std::size_t FakeVigilService::uploadCount() const {
    std::lock_guard lock(mutex_);
    return uploads_.size() + malformed_.size();
}

void FakeVigilService::setFeed(const std::vector<FeedVersion>& versions) {
    setFeedReply(HttpReply::text(feedJSON(versions), 200, "application/json"));
}

void FakeVigilService::setFeedReply(HttpReply reply) {
    std::lock_guard lock(mutex_);
    feedReply_ = std::move(reply);
}

std::vector<HttpRequestRecord> FakeVigilService::feedRequests() const {
    std::lock_guard lock(mutex_);
    return feedRequests_;
}

std::size_t FakeVigilService::feedRequestCount() const {
    std::lock_guard lock(mutex_);
    return feedRequests_.size();
}

std::string FakeVigilService::feedJSON(const std::vector<FeedVersion>& versions) {
    std::string out = "[";
    for (const FeedVersion& v : versions) {
        if (out.size() > 1)
            out += ",";
        out += "{\"title\":" + jsonString(v.title) + ",\"version\":" + jsonString(v.version) +
               ",\"shortversion\":" + jsonString(v.shortVersion) + ",\"notes\":" + jsonString(v.notes) +
               ",\"timestamp\":" + number(v.timestamp) + ",\"appsize\":" + number(v.appSize) +
               ",\"mandatory\":" + (v.mandatory ? "true" : "false") + "}";
    }
    return out + "]";
}

std::variant<CrashUpload, std::string> FakeVigilService::readUpload(const HttpRequestRecord& request) {
    if (request.method != "POST")
        return std::string("the upload is not a POST");
    const std::string type = request.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    if (type.rfind(prefix, 0) != 0 || type.size() == prefix.size())
        return "the content type is \"" + type + "\"";
    CrashUpload upload;
    upload.request = request;
    upload.boundary = type.substr(prefix.size());
    const std::string head = "--" + upload.boundary + "\r\n" +
                             "Content-Disposition: form-data; name=\"xml\"; filename=\"crash.xml\"\r\n" +
                             "Content-Type: text/xml\r\n\r\n";
    const std::string tail = "\r\n--" + upload.boundary + "--\r\n";
    const std::string& body = request.body;
    if (body.size() < head.size() + tail.size() || body.compare(0, head.size(), head) != 0 ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0)
        return std::string("the multipart framing is not the client's");
    upload.xml = body.substr(head.size(), body.size() - head.size() - tail.size());
    if (upload.xml.find("--" + upload.boundary) != std::string::npos)
        return std::string("the boundary occurs inside the document");
    auto crashes = readCrashes(upload.xml);
    if (auto* problem = std::get_if<std::string>(&crashes))
        return *problem;
    upload.crashes = std::get<std::vector<UploadedCrash>>(std::move(crashes));
    return upload;
}

} // namespace testsupport
