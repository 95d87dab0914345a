// Splits outside bytes as the answer of a round trip of 1 to 8 requests:
// one request always gets one result carrying the status and the body; a
// batch gets one result per element of a JSON array, or error 4.
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLRequestConnection.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::size_t requests = data[0] % 8 + 1;
    const int status = 100 + (data[1] << 8 | data[2]) % 500;
    const fnd::Data body(data + 3, data + size);
    kinlink::KLParsedResponse parsed = kinlink::KLRequestConnection::parseResponse(body, requests, status);
    if (requests == 1) {
        if (parsed.error || parsed.results.size() != 1 || parsed.results[0]["code"].asInteger() != status ||
            parsed.results[0]["body"].isNull())
            std::abort();
        return 0;
    }
    if (parsed.error) {
        if (parsed.error->domain != kinlink::klErrorDomain() ||
            parsed.error->code != kinlink::KLLibraryErrorResultShape || !parsed.results.empty())
            std::abort();
        return 0;
    }
    // Every element's text body became a value.
    for (const fnd::Value& result : parsed.results)
        if (result.isDictionary() && result["body"].isString())
            std::abort();
    return 0;
}
