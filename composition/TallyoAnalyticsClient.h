#pragma once

#include "composition/ServiceClients.h"

#include <string>

namespace morvaines {

// The analytics client of the application: the Tallyo agent, reporting to
// the service's report URL (https; empty: nothing is sent, the sessions stay
// saved).
class TallyoAnalyticsClient : public AnalyticsClient {
public:
    explicit TallyoAnalyticsClient(std::string reportURL);
    void startSession(const std::string& apiKey) override;

private:
    std::string reportURL_;
};

} // namespace morvaines
