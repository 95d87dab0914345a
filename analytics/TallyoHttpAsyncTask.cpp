#include "analytics/TallyoHttpAsyncTask.h"

#include "analytics/TallyoConnectionDelegate.h"
#include "analytics/TallyoUtil.h"
#include "platform/net/URLConnection.h"

namespace analytics {

std::shared_ptr<TallyoHttpAsyncTask>
TallyoHttpAsyncTask::sendMethod(const std::string& method, const std::string& url, fnd::Data body,
                                const fnd::Dictionary& headerFields, int timeoutSeconds,
                                std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate) {
    const auto parsed = net::URL::parse(url);
    if (!parsed || !parsed->isHTTPFamily())
        return nullptr;
    net::URLRequest request(*parsed, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            timeoutSeconds);
    for (const auto& [name, value] : headerFields)
        request.setValue(value.isString() ? value.asString() : value.description(), name);
    request.setHTTPMethod(method);
    request.setHTTPBody(std::move(body));
    request.setHTTPShouldHandleCookies(false);

    auto task = std::make_shared<TallyoHttpAsyncTask>(Passkey{});
    auto connectionDelegate = std::make_shared<TallyoConnectionDelegate>(std::move(delegate), task);
    task->connection_ = net::URLConnection::create(std::move(request), std::move(connectionDelegate), false);
    task->connection_->setDelegateQueue(fnd::DispatchQueue::main());
    task->connection_->start();
    return task;
}

std::shared_ptr<TallyoHttpAsyncTask>
TallyoHttpAsyncTask::get(const std::string& url, std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate,
                         const fnd::Dictionary& headerFields) {
    return sendMethod("GET", url, {}, headerFields, kDefaultTimeoutSeconds, std::move(delegate));
}

std::shared_ptr<TallyoHttpAsyncTask>
TallyoHttpAsyncTask::post(const std::string& url, fnd::Data body,
                          std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate,
                          const fnd::Dictionary& headerFields) {
    return sendMethod("POST", url, std::move(body), headerFields, kDefaultTimeoutSeconds,
                      std::move(delegate));
}

TallyoHttpAsyncTask::~TallyoHttpAsyncTask() = default;

void TallyoHttpAsyncTask::cancelTask() {
    if (connection_)
        connection_->cancel();
}

std::string TallyoHttpAsyncTask::queryDictionaryToString(const fnd::Dictionary& query) {
    std::string out;
    for (const auto& [key, value] : query) {
        if (!out.empty())
            out += '&';
        out += TallyoUtil::encodeToPercentEscapeString(key);
        out += '=';
        out += TallyoUtil::encodeToPercentEscapeString(value.isString() ? value.asString()
                                                                        : value.description());
    }
    return out;
}

std::string TallyoHttpAsyncTask::urlWithProtocol(const std::string& protocol, const std::string& host,
                                                 int port, const std::string& path,
                                                 const fnd::Dictionary& query) {
    std::string url = (protocol.empty() ? std::string("http") : protocol) + "://" + host;
    if (port != 0 && port != 80)
        url += ":" + std::to_string(port);
    url += "/" + path;
    if (!query.empty())
        url += "?" + queryDictionaryToString(query);
    return url;
}

} // namespace analytics
