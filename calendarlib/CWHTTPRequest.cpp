#include "calendarlib/CWHTTPRequest.h"

#include "calendarlib/CWNetworkQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLResponse.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cw {

namespace {

constexpr double kIndicatorHideDelay = 0.5;

// Class-wide: touched on the main thread only (the flag from anywhere).
int gActivityCount = 0;
std::uint64_t gPendingHide = 0;
std::atomic<bool> gUpdateIndicator{true};

fnd::Error fileError(const std::string& description, const std::optional<fnd::Error>& underlying = {}) {
    fnd::Dictionary info{{fnd::kLocalizedDescriptionKey, description}};
    if (underlying) {
        info.set(fnd::kUnderlyingErrorKey, underlying->localizedDescription());
    }
    return fnd::Error(kCWHTTPRequestErrorDomain, kCWHTTPRequestFileErrorCode, std::move(info));
}

std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Where downloads are written while they arrive: the application's own tmp
// folder, or, without an application home, a private folder (0700) of this
// process under the system's temporary folder.
std::filesystem::path privateTemporaryFolder() {
    if (fnd::AppHome::isSet()) {
        return fnd::AppHome::tmp();
    }
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "CWHTTPRequest-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            return std::filesystem::path();
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

const char* keyForState(int state) {
    switch (state) {
    case CWHTTPRequest::Ready:
        return "isReady";
    case CWHTTPRequest::Executing:
        return "isExecuting";
    case CWHTTPRequest::Finished:
        return "isFinished";
    default:
        return "state";
    }
}

} // namespace

// The selectors, delegates and blocks: let go of at once on cancel.
struct CWHTTPRequest::Reporters {
    std::weak_ptr<CWHTTPRequestDelegate> delegate;
    std::weak_ptr<CWHTTPRequestProgressDelegate> progressDelegate;
    CWHTTPRequestSelector didStart;
    CWHTTPRequestSelector didFinish;
    CWHTTPRequestSelector didFail;
    Block started;
    Block completion;
    Block failure;
};

// The connection's delegate: hands its callbacks, on the network thread, to
// the request while the request exists.
class CWHTTPRequest::ConnectionDelegate : public net::URLConnectionDelegate {
public:
    explicit ConnectionDelegate(std::weak_ptr<CWHTTPRequest> request) : request_(std::move(request)) {}

    void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
        if (auto r = request_.lock()) {
            r->connectionDidReceiveResponse(response);
        }
    }
    void didReceiveData(net::URLConnection&, const fnd::Data& data) override {
        if (auto r = request_.lock()) {
            r->connectionDidReceiveData(data);
        }
    }
    void didFinishLoading(net::URLConnection&) override {
        if (auto r = request_.lock()) {
            r->connectionDidFinishLoading();
        }
    }
    void didFailWithError(net::URLConnection&, const fnd::Error& error) override {
        if (auto r = request_.lock()) {
            r->connectionDidFailWithError(error);
        }
    }

private:
    std::weak_ptr<CWHTTPRequest> request_;
};

// --- making ---------------------------------------------------------------------------------

std::shared_ptr<CWHTTPRequest> CWHTTPRequest::requestWithURL(net::URL url) {
    return std::make_shared<CWHTTPRequest>(std::move(url));
}

std::shared_ptr<CWHTTPRequest> CWHTTPRequest::requestWithURLRequest(net::URLRequest request) {
    return std::make_shared<CWHTTPRequest>(std::move(request));
}

CWHTTPRequest::CWHTTPRequest(net::URL url) : url_(std::move(url)), reporters_(std::make_unique<Reporters>()) {
    setState(Ready);
}

CWHTTPRequest::CWHTTPRequest(net::URLRequest request)
    : url_(request.url()), urlRequest_(std::move(request)), reporters_(std::make_unique<Reporters>()) {
    setState(Ready);
}

CWHTTPRequest::~CWHTTPRequest() {
    if (connection_) {
        connection_->cancel();
    }
    closeFile();
}

// --- the class-wide count ----------------------------------------------------------------------

const std::shared_ptr<fnd::DispatchQueue>& CWHTTPRequest::networkRequestThread() {
    static const std::shared_ptr<fnd::DispatchQueue> queue =
        fnd::DispatchQueue::createSerial("CWHTTPRequest.network");
    return queue;
}

bool CWHTTPRequest::isNetworkInUse() {
    return gActivityCount != 0;
}

bool CWHTTPRequest::shouldUpdateNetworkActivityIndicator() {
    return gUpdateIndicator.load();
}

void CWHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
    gUpdateIndicator = update;
}

void CWHTTPRequest::showNetworkActivityIndicator() {
    if (gUpdateIndicator) {
        ui::Application::shared().setNetworkActivityIndicatorVisible(true);
    }
}

void CWHTTPRequest::hideNetworkActivityIndicatorIfNeeeded() {
    if (gActivityCount == 0) {
        ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    }
}

void CWHTTPRequest::increaseNetworkMain() {
    ++gActivityCount;
    showNetworkActivityIndicator();
}

void CWHTTPRequest::decreaseNetworkMain() {
    --gActivityCount;
    auto& loop = fnd::RunLoop::main();
    if (gPendingHide) {
        loop.cancelPerform(gPendingHide);
    }
    gPendingHide = loop.performAfter(kIndicatorHideDelay, [] {
        gPendingHide = 0;
        hideNetworkActivityIndicatorIfNeeeded();
    });
}

fnd::Status CWHTTPRequest::removeFileAtPath(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        return fnd::Status::success();
    }
    // Never a folder's contents: a folder in the way is an error.
    if (std::filesystem::remove(path, ec) && !ec) {
        return fnd::Status::success();
    }
    return fileError("Failed to delete file at path " + quoted(path),
                     fnd::FileManager::errorFor(ec ? ec.value() : ENOTEMPTY, path, "remove"));
}

void CWHTTPRequest::performOnMain(void (CWHTTPRequest::*step)()) {
    if (fnd::RunLoop::isMainThread()) {
        (this->*step)();
        return;
    }
    auto self = shared_from_this();
    fnd::DispatchQueue::main()->async([self, step] { (self.get()->*step)(); });
}

void CWHTTPRequest::increaseNetworkActivity() {
    if (showNetworkActivity_ && gUpdateIndicator) {
        countedActivity_ = true;
        if (fnd::RunLoop::isMainThread()) {
            increaseNetworkMain();
        } else {
            fnd::DispatchQueue::main()->async([] { increaseNetworkMain(); });
        }
    }
}

void CWHTTPRequest::decreaseNetworkActivity() {
    // Only what was counted is taken back, whatever the flags say now.
    if (!countedActivity_) {
        return;
    }
    countedActivity_ = false;
    if (fnd::RunLoop::isMainThread()) {
        decreaseNetworkMain();
    } else {
        fnd::DispatchQueue::main()->async([] { decreaseNetworkMain(); });
    }
}

// --- state ------------------------------------------------------------------------------------------

bool CWHTTPRequest::shouldTransitionToState(int from, int to) {
    switch (from) {
    case Ready:
        return to == Executing;
    case Executing:
        return to == Finished;
    case Finished:
        return false;
    default:
        return true;
    }
}

bool CWHTTPRequest::setState(State state) {
    // An observer (a queue letting go of the request) may drop the last other owner.
    auto keep = weak_from_this().lock();
    std::lock_guard lock(transitionMutex_);
    const int old = state_.load();
    if (!shouldTransitionToState(old, state)) {
        return false;
    }
    if (state == Finished && old == Executing) {
        decreaseNetworkActivity();
    }
    if (state == Executing) {
        increaseNetworkActivity();
    }
    const std::string newKey = keyForState(state);
    const std::string oldKey = keyForState(old);
    notifyObservers(newKey, false);
    notifyObservers(oldKey, false);
    state_ = state;
    notifyObservers(oldKey, true);
    notifyObservers(newKey, true);
    return true;
}

std::uint64_t CWHTTPRequest::addStateObserver(StateObserver observer) {
    std::lock_guard lock(transitionMutex_);
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void CWHTTPRequest::removeStateObserver(std::uint64_t token) {
    std::lock_guard lock(transitionMutex_);
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void CWHTTPRequest::notifyObservers(const std::string& key, bool didChange) {
    auto observers = observers_; // an observer may remove itself
    for (auto& [token, observer] : observers) {
        observer(*this, key, didChange);
    }
}

// --- setting up --------------------------------------------------------------------------------------

std::filesystem::path CWHTTPRequest::temporaryFileDownloadPath() const {
    std::lock_guard lock(mutex_);
    return temporaryFileDownloadPath_;
}

void CWHTTPRequest::setTemporaryFileDownloadPath(std::filesystem::path p) {
    std::lock_guard lock(mutex_);
    temporaryFileDownloadPath_ = std::move(p);
}

template <class T> void CWHTTPRequest::setReporter(T Reporters::*field, T value) {
    std::lock_guard lock(mutex_);
    (*reporters_).*field = std::move(value);
}

void CWHTTPRequest::setDelegate(std::weak_ptr<CWHTTPRequestDelegate> delegate) {
    setReporter(&Reporters::delegate, std::move(delegate));
}

std::shared_ptr<CWHTTPRequestDelegate> CWHTTPRequest::delegate() const {
    std::lock_guard lock(mutex_);
    return reporters_->delegate.lock();
}

void CWHTTPRequest::setDidStartSelector(CWHTTPRequestSelector s) {
    setReporter(&Reporters::didStart, std::move(s));
}

void CWHTTPRequest::setDidFinishSelector(CWHTTPRequestSelector s) {
    setReporter(&Reporters::didFinish, std::move(s));
}

void CWHTTPRequest::setDidFailSelector(CWHTTPRequestSelector s) {
    setReporter(&Reporters::didFail, std::move(s));
}

void CWHTTPRequest::setProgressDelegate(std::weak_ptr<CWHTTPRequestProgressDelegate> delegate) {
    setReporter(&Reporters::progressDelegate, std::move(delegate));
}

std::shared_ptr<CWHTTPRequestProgressDelegate> CWHTTPRequest::progressDelegate() const {
    std::lock_guard lock(mutex_);
    return reporters_->progressDelegate.lock();
}

void CWHTTPRequest::setStartedBlock(Block b) {
    setReporter(&Reporters::started, std::move(b));
}

void CWHTTPRequest::setCompletionBlock(Block b) {
    setReporter(&Reporters::completion, std::move(b));
}

void CWHTTPRequest::setFailedBlock(Block b) {
    setReporter(&Reporters::failure, std::move(b));
}

fnd::Data CWHTTPRequest::responseData() const {
    return data_;
}

std::size_t CWHTTPRequest::reservedBytes() const {
    return reserved_.load();
}

// --- running ------------------------------------------------------------------------------------------

void CWHTTPRequest::startAsynchronous() {
    CWNetworkQueue::sharedNetworkQueue()->addOperation(shared_from_this());
}

void CWHTTPRequest::start() {
    if (!setState(Executing)) {
        return;
    }
    auto self = shared_from_this();
    networkRequestThread()->async([self] { self->startOnNetworkThread(); });
}

void CWHTTPRequest::cancel() {
    if (isFinished()) {
        return;
    }
    {
        std::lock_guard lock(transitionMutex_);
        notifyObservers("isCancelled", false);
        cancelled_ = true;
        notifyObservers("isCancelled", true);
    }
    {
        // Nothing reports a cancelled request: let go of whoever would hear of it.
        std::lock_guard lock(mutex_);
        *reporters_ = Reporters();
    }
    setState(Finished); // refused while the request is still ready
    auto self = shared_from_this();
    networkRequestThread()->async([self] { self->cancelOnRequestThread(); });
}

void CWHTTPRequest::failWithError(fnd::Error error) {
    setState(Finished);
    error_ = std::move(error);
}

void CWHTTPRequest::startOnNetworkThread() {
    if (isCancelled()) {
        completeRequest();
        return;
    }
    receivedBytes_ = 0;
    expectedBytes_ = 0;
    net::URLRequest request =
        urlRequest_
            ? *urlRequest_
            : net::URLRequest(url_, net::URLRequestCachePolicy::UseProtocolCachePolicy, kTimeoutInterval);
    connection_ = net::URLConnection::create(std::move(request),
                                             std::make_shared<ConnectionDelegate>(weak_from_this()), false);
    connection_->setDelegateQueue(networkRequestThread());
    connection_->start();
    performOnMain(&CWHTTPRequest::requestStarted);
}

void CWHTTPRequest::cancelOnRequestThread() {
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
    // What arrived of a cancelled download is of no use to anyone.
    if (fileHandle_ >= 0) {
        closeFile();
        removeTemporaryFile();
    }
}

void CWHTTPRequest::connectionDidReceiveResponse(const net::URLResponse& response) {
    statusCode_ = response.statusCode();
    responseHeaders_ = response.allHeaderFields();
    if (statusCode_ >= 200 && statusCode_ <= 299) {
        const std::int64_t expected = response.expectedContentLength();
        expectedBytes_ = expected < 0 ? -1 : expected;
        data_.clear();
        if (expected > 0 && downloadDestinationPath_.empty()) {
            // Announced lengths are the server's word: reserve a bounded amount.
            data_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(expected, kMaximumReservation)));
        }
        reserved_ = data_.capacity();
        return;
    }
    error_ =
        fnd::Error(kCWHTTPRequestErrorDomain, statusCode_,
                   fnd::formatLocalized("HTTP Error: %ld", "", fnd::kDefaultStringsTable, {statusCode_}));
    completeRequest();
}

bool CWHTTPRequest::openTemporaryFile() {
    std::filesystem::path path = temporaryFileDownloadPath();
    if (path.empty()) {
        const std::filesystem::path folder = privateTemporaryFolder();
        if (folder.empty()) {
            return false;
        }
        std::string pattern = (folder / "CWHTTPRequest-XXXXXX").string();
        fileHandle_ = mkostemp(pattern.data(), O_CLOEXEC); // 0600, created exclusively
        if (fileHandle_ < 0) {
            setTemporaryFileDownloadPath(pattern);
            return false;
        }
        setTemporaryFileDownloadPath(pattern);
        return true;
    }
    if (!removeTemporaryFile()) {
        return false;
    }
    fileHandle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fileHandle_ >= 0;
}

void CWHTTPRequest::closeFile() {
    if (fileHandle_ >= 0) {
        ::close(fileHandle_);
        fileHandle_ = -1;
    }
}

void CWHTTPRequest::connectionDidReceiveData(const fnd::Data& chunk) {
    receivedBytes_ += static_cast<std::int64_t>(chunk.size());
    if (!downloadDestinationPath_.empty()) {
        if (fileHandle_ < 0 && !openTemporaryFile()) {
            error_ = fileError("Failed to create file from " + quoted(temporaryFileDownloadPath()));
            completeRequest();
            return;
        }
        if (!writeAll(fileHandle_, chunk.data(), chunk.size())) {
            error_ = fileError("Failed to write file " + quoted(temporaryFileDownloadPath()),
                               fnd::FileManager::errorFor(errno, temporaryFileDownloadPath(), "write"));
            closeFile();
            removeTemporaryFile();
            completeRequest();
            return;
        }
    } else {
        data_.insert(data_.end(), chunk.begin(), chunk.end());
        reserved_ = data_.capacity();
    }
    postProgress();
}

void CWHTTPRequest::postProgress() {
    if (!progressDelegate()) {
        return;
    }
    std::weak_ptr<CWHTTPRequest> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self || self->isCancelled()) {
            return;
        }
        if (auto delegate = self->progressDelegate()) {
            delegate->requestDidReceiveTotalBytes(*self, self->receivedBytes(), self->totalExpectedSize());
        }
    });
}

void CWHTTPRequest::connectionDidFinishLoading() {
    completeRequest();
}

void CWHTTPRequest::completeRequest() {
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
    setState(Finished);
    if (isCancelled()) {
        cancelOnRequestThread();
        return;
    }
    const std::filesystem::path temporary = temporaryFileDownloadPath();
    if (!error_ && !temporary.empty() && fileHandle_ >= 0) {
        closeFile();
        if (fnd::Status removal = removeFileAtPath(downloadDestinationPath_); !removal) {
            error_ = removal.error(); // the temporary file stays
        } else if (fnd::Status move = fnd::FileManager::move(temporary, downloadDestinationPath_); !move) {
            error_ = fileError("Failed to move file from " + quoted(temporary) + " to " +
                                   quoted(downloadDestinationPath_),
                               move.error());
        }
    }
    closeFile();
    performOnMain(error_ ? &CWHTTPRequest::requestFailed : &CWHTTPRequest::requestFinished);
}

void CWHTTPRequest::connectionDidFailWithError(const fnd::Error& error) {
    connection_.reset();
    closeFile();
    if (!temporaryFileDownloadPath().empty()) {
        removeTemporaryFile();
    }
    data_.clear();
    data_.shrink_to_fit();
    reserved_ = 0;
    failWithError(error);
    if (!isCancelled()) {
        performOnMain(&CWHTTPRequest::requestFailed);
    }
}

bool CWHTTPRequest::removeTemporaryFile() {
    return removeFileAtPath(temporaryFileDownloadPath()).ok();
}

bool CWHTTPRequest::removeDesitinationFile() {
    return removeFileAtPath(downloadDestinationPath_).ok();
}

// --- reports (main thread) -------------------------------------------------------------------------

void CWHTTPRequest::report(CWHTTPRequestSelector Reporters::*selector, Block Reporters::*block) {
    if (isCancelled()) {
        return;
    }
    std::shared_ptr<CWHTTPRequestDelegate> delegate;
    CWHTTPRequestSelector send;
    Block run;
    {
        std::lock_guard lock(mutex_);
        delegate = reporters_->delegate.lock();
        send = (*reporters_).*selector;
        run = (*reporters_).*block;
    }
    auto keep = shared_from_this();
    if (delegate && send) {
        send(*delegate, *this);
    }
    if (run && !isCancelled()) {
        run();
    }
}

void CWHTTPRequest::requestStarted() {
    report(&Reporters::didStart, &Reporters::started);
}

void CWHTTPRequest::requestFinished() {
    report(&Reporters::didFinish, &Reporters::completion);
}

void CWHTTPRequest::requestFailed() {
    report(&Reporters::didFail, &Reporters::failure);
}

} // namespace cw
