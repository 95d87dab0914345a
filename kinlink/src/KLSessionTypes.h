#pragma once

namespace kinlink {

// A session's state: 0x200 marks the open states, 0x100 the closed ones.
enum KLSessionState : int {
    KLSessionStateCreated = 0,
    KLSessionStateCreatedTokenLoaded = 1,
    KLSessionStateCreatedOpening = 2,
    KLSessionStateClosedLoginFailed = 257,
    KLSessionStateClosed = 258,
    KLSessionStateOpen = 513,
    KLSessionStateOpenTokenExtended = 514,
};
inline constexpr int KLSessionStateOpenBit = 0x200;
inline constexpr int KLSessionStateClosedBit = 0x100;

// How a token was obtained.
enum KLTokenLoginType : int {
    KLTokenLoginTypeNone = 0,
    KLTokenLoginTypeDeviceAccount = 1,
    KLTokenLoginTypeKinlinkApp = 2,
    KLTokenLoginTypeBrowser = 3,
    KLTokenLoginTypeWebDialog = 4,
    KLTokenLoginTypeTestUser = 5,
};

// Which routes a login may take.
enum KLSessionLoginBehavior : int {
    KLSessionLoginRoutesAppBrowserDialog = 0,
    KLSessionLoginRoutesAppBrowser = 1,
    KLSessionLoginRoutesDialog = 2,
    KLSessionLoginRoutesDeviceAccountFirst = 3,
};

enum KLSessionDefaultAudience : int {
    KLSessionDefaultAudienceNone = 0,
    KLSessionDefaultAudienceJustMe = 10,
    KLSessionDefaultAudienceFriends = 20,
    KLSessionDefaultAudienceEveryone = 30,
};

} // namespace kinlink
