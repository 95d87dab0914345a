// The image picker's costs: a thumbnail of a camera-sized photo (what each
// square of the list waits for), opening "Move and Scale" on one and the
// square cut out of it (what "Choose" waits for), and opening the list on a
// large folder (which decodes nothing until rows are in sight).

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PictureFraming.h"
#include "platform/ui/ImageCrop.h"
#include "platform/ui/ImageCropView.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/MoveAndScaleController.h"
#include "platform/ui/PictureFile.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ThumbnailCache.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A photo-like picture (smooth shading with some detail) of w x h pixels.
gfx::ImagePtr photo(int w, int h) {
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto r = std::uint32_t(255 * x / w), g = std::uint32_t(255 * y / h);
            const auto b = std::uint32_t((x * 7 + y * 13) % 256);
            pixels[std::size_t(y) * w + x] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    return gfx::Image::create(w, h, std::move(pixels), 1, gfx::Image::Orientation::Up, false);
}

// A folder of its own under /tmp, removed with the object.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("photo-picker-bench-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void writeJpeg(const fs::path& file, const gfx::Image& picture) {
    const auto data = picture.jpegData(0.85);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// One thumbnail of a 12-megapixel JPEG: read, decoded at a reduced size, cut square.
void BM_ThumbnailOfAPhoto(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "photo.jpg";
    writeJpeg(file, *photo(4000, 3000));
    const double side = ui::ImagePickerListController::kThumbnailSide, scale = 2;
    for (auto _ : state) {
        auto picture = ui::readPictureFile(file, gfx::Size(side * scale, side * scale));
        benchmark::DoNotOptimize(gfx::croppedImage(*picture, gfx::Size(side, side), 0, scale));
    }
}
BENCHMARK(BM_ThumbnailOfAPhoto)->Unit(benchmark::kMillisecond);

// The square "Choose" hands over, cut from a decoded 12-megapixel picture.
void BM_CropOfAPhoto(benchmark::State& state) {
    auto picture = photo(4000, 3000);
    ui::ImageCrop crop(picture->orientedPixelSize(), 320);
    crop.scaleBy(1.5, {160, 160});
    for (auto _ : state)
        benchmark::DoNotOptimize(crop.crop(picture));
}
BENCHMARK(BM_CropOfAPhoto)->Unit(benchmark::kMillisecond);

// Opening "Move and Scale" on a decoded 12-megapixel picture (its smaller
// copy to show is made) and laying it out.
void BM_OpenMoveAndScaleOnAPhoto(benchmark::State& state) {
    auto picture = photo(4000, 3000);
    for (auto _ : state) {
        auto stage = std::make_shared<ui::MoveAndScaleController>(picture, nullptr, nullptr);
        stage->view()->layoutIfNeeded();
        benchmark::DoNotOptimize(stage->cropView()->crop());
    }
}
BENCHMARK(BM_OpenMoveAndScaleOnAPhoto)->Unit(benchmark::kMillisecond);

// Opening the picker on a folder of N pictures and laying out its first
// screen: the listing and the rows in sight, with their thumbnails only asked for.
void BM_OpenListOnALargeFolder(benchmark::State& state) {
    Folder folder;
    const auto small = photo(40, 30)->pngData();
    for (int i = 0; i < state.range(0); ++i)
        std::ofstream(folder.path / ("IMG_" + std::to_string(10000 + i) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(small.data()), std::streamsize(small.size()));
    ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, folder.path);
    fnd::RunLoop::main().bindToCurrentThread();
    for (auto _ : state) {
        auto picker = std::make_shared<ui::ImagePickerController>();
        picker->view()->setFrame(gfx::Rect(0, 0, 320, 460));
        picker->view()->layoutIfNeeded();
        benchmark::DoNotOptimize(picker->listController()->tableView()->visibleCells().size());
        state.PauseTiming();
        picker.reset();
        fnd::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, std::nullopt);
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
}
BENCHMARK(BM_OpenListOnALargeFolder)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
