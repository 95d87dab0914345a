#pragma once

// A download of the image cache: a request that knows the cache key it belongs to.

#include "calendarlib/CWHTTPRequest.h"

#include <string>

namespace cw {

class CWImageRequest : public CWHTTPRequest {
public:
    using CWHTTPRequest::CWHTTPRequest;

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }

private:
    std::string key_;
};

} // namespace cw
