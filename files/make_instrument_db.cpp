// Build step: the shipped instrument database from its text table.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "files/instrument_db.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_instrument_db TABLE OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<quavero::Instrument> records;
    std::string error;
    if (!in.good() && !in.eof()) error = "cannot read";
    if (!error.empty() || !quavero::instruments_from_table(text, records, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const auto bytes = quavero::instrument_bytes(records);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
