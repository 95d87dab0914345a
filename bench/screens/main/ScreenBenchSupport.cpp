#include "ScreenBenchSupport.h"

#include "bench/model/BenchSupport.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"

#include <stdexcept>

namespace morvaines::bench {

ZoveVize& openBookWithBenchEvents(const std::filesystem::path& home) {
    setBenchEnvironment();
    MorvainesDate::updateNowTrimmed();
    fnd::RunLoop::main().bindToCurrentThread();
    if (!fnd::AppHome::setPath(home))
        throw std::runtime_error("cannot make the bench home");
    dev::Device::configurePhone(true, 2);
    ZoveVize& book = ZoveVize::sharedBook();
    book.initializeBook();
    if (!fnd::RunLoop::main().runUntil([&] { return book.loaded() || book.storeFailure(); }, 120) ||
        book.storeFailure())
        throw std::runtime_error("the bench stores did not load (is the bundle built?)");
    auto context = UpdatePipeline::makeBackgroundContext(book);
    context->performAndWait([&] {
        addBenchEvents(*context);
        if (!context->save())
            throw std::runtime_error("cannot save the bench store");
    });
    drainBook();
    book.updateDatabaseInBackground(true);
    drainBook();
    return book;
}

void drainBook() {
    ZoveVize& book = ZoveVize::sharedBook();
    fnd::RunLoop::main().runUntil(
        [&] { return !book.startupProcessing() && !UpdatePipeline::backgroundUpdatesInProgress(book); }, 600);
    fnd::RunLoop::main().runUntilIdle();
}

} // namespace morvaines::bench
