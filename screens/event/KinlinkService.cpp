#include "screens/event/KinlinkService.h"

#include "kinlink/src/KLSession.h"

namespace morvaines {

bool kinlinkConfigured() {
    const auto appID = kinlink::KLSession::defaultAppID();
    return appID && !appID->empty();
}

} // namespace morvaines
