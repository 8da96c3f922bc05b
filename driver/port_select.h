#pragma once
// Port words: a 1-based number, a port's name, or a backend word that
// stands for all ports of that backend.
#include <string>
#include <vector>

namespace quavero::drv {

struct PortInfo {
    std::string name;
    std::string backend; // the backend's label: "Synth", "JACK", ...
};

// The ports the words choose, in the order of the words, each port once.
// Words that match nothing go to `unknown`.
std::vector<int> choose_ports(const std::vector<std::string>& words, const std::vector<PortInfo>& ports,
                              std::vector<std::string>* unknown);

} // namespace quavero::drv
