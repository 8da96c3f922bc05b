#pragma once
// The driver's messages as queued events on the UI thread. The driver calls
// post() on its own thread; the handler runs later in the program's event
// loop, in posting order. post() never waits for the UI thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "driver/driver.h"

class QObject;

namespace quavero {

class QtDriverListener : public DriverListener {
public:
    using Handler = std::function<void(std::uint32_t message, std::uint16_t word, std::int32_t value)>;
    // Create on the UI thread.
    explicit QtDriverListener(Handler handler);
    ~QtDriverListener() override;
    void post(std::uint32_t message, std::uint16_t word, std::int32_t value) override;

private:
    std::unique_ptr<QObject> receiver_;
};

} // namespace quavero
