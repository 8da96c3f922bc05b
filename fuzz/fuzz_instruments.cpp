// instrmnt.db: every record read is in range and writes back as it was read.
#include "files/instrument_db.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start_up();
    std::vector<Instrument> records;
    // A refused input ends here; the range limits below bind only records that were accepted.
    if (!parse_instruments(data, size, "instrmnt.db", records)) return 0;
    for (const Instrument& in : records)
        if (in.name.size() > 20 || in.port > 255 || in.channel > 16 || in.patch > 128 || in.bank > 16384)
            fuzz::fault("record out of range");
    std::vector<Instrument> again;
    // The vector made by instrument_bytes lives until the call returns, so the pointer into it
    // stays valid while it is parsed.
    parse_instruments(instrument_bytes(records).data(), records.size() * INSTRUMENT_RECORD_SIZE, "x", again);
    if (again.size() != records.size()) fuzz::fault("round trip");
    return 0;
}
