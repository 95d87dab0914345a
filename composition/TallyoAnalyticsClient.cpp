/*
 * Starts the Tallyo analytics session, first pointing it at the report URL given at construction
 * when there is one.
 */
#include "composition/TallyoAnalyticsClient.h"

#include "analytics/Tallyo.h"

namespace morvaines {

TallyoAnalyticsClient::TallyoAnalyticsClient(std::string reportURL) : reportURL_(std::move(reportURL)) {}

void TallyoAnalyticsClient::startSession(const std::string& apiKey) {
    // An empty URL leaves the agent's server setting untouched.
    if (!reportURL_.empty())
        analytics::Tallyo::setServerURL(reportURL_);
    analytics::Tallyo::startSession(apiKey);
}

} // namespace morvaines
