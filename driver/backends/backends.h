#pragma once
// Registration of the backends that need outside libraries.
namespace quavero::drv {
void register_synth_backend();
void register_offline_backend();
void register_jack_backend();
void register_alsa_backend();
} // namespace quavero::drv
