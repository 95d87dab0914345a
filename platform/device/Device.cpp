/*
 * Holds the process's device description in one static instance and compares dotted system
 * versions part by part as numbers. The configure shortcuts set the idiom and the main screen's
 * size together.
 */
#include "platform/device/Device.h"

#include "platform/device/Screen.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace dev {

Device& Device::current() {
    static Device device;
    return device;
}

std::string Device::model() const {
    if (!model_.empty()) {
        return model_;
    }
    return idiom_ == UserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

static std::vector<long> versionParts(const std::string& v) {
    std::vector<long> parts;
    std::stringstream in(v);
    std::string part;
    while (std::getline(in, part, '.')) {
        // A part that is not a number parses as 0.
        parts.push_back(std::strtol(part.c_str(), nullptr, 10));
    }
    return parts;
}

bool Device::systemVersionAtLeast(const std::string& v) const {
    auto a = versionParts(systemVersion_), b = versionParts(v);
    const std::size_t n = std::max(a.size(), b.size());
    // Missing parts count as zero and the vectors compare lexicographically: "6.1" against "6.1.0"
    // gives [6,1,0] >= [6,1,0], which is true, and "6.10" against "6.9" gives 10 >= 9.
    a.resize(n, 0);
    b.resize(n, 0);
    return a >= b;
}

void Device::configurePhone(bool tall, double scale) {
    current().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    Screen::main().configure({320, tall ? 568.0 : 480.0}, scale);
}

void Device::configureTablet(double scale) {
    current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Screen::main().configure({768, 1024}, scale);
}

} // namespace dev
