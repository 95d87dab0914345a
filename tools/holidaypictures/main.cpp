// Draws the holiday groups' framed pictures into the bundle:
//
//   morvaines_holidaypictures <resources folder> <output folder>
//
// For every group of the holiday table, its picture of the resources (the
// blank event template for a group without one) framed as the holiday
// settings show it, at scales 1 and 2, as "HOLIDAY_GROUP_<key>_31.png" and
// "HOLIDAY_GROUP_<key>_31@2x.png" in the output folder.
#include "model/EventImages.h"
#include "model/HolidayData.h"
#include "platform/foundation/FileManager.h"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: morvaines_holidaypictures <resources folder> <output folder>\n";
        return 2;
    }
    const std::filesystem::path resources = argv[1];
    const std::filesystem::path output = argv[2];
    auto data = morvaines::loadHolidayData(resources / "holidays");
    if (!data) {
        std::cerr << "morvaines_holidaypictures: " << data.error().localizedDescription() << "\n";
        return 1;
    }
    if (auto made = fnd::FileManager::createDirectory(output); !made) {
        std::cerr << "morvaines_holidaypictures: " << made.error().localizedDescription() << "\n";
        return 1;
    }
    for (const auto& group : data->groups) {
        for (const double scale : {1.0, 2.0}) {
            const auto picture = morvaines::framedHolidayGroupPicture(
                morvaines::holidayGroupSourcePicture(group.key, scale, resources), scale);
            const auto file = output / (morvaines::holidayGroupPictureName(group.key, scale) + ".png");
            const fnd::Status written =
                picture ? picture->writePNG(file) : fnd::Status(fnd::Error("morvaines", 1, "nothing drawn"));
            if (!written) {
                std::cerr << "morvaines_holidaypictures: " << file.string() << ": "
                          << written.error().localizedDescription() << "\n";
                return 1;
            }
        }
    }
    return 0;
}
