#pragma once
// Registers the commands the frame carries out itself.
namespace quavero {

void register_frame_commands();
// The transport keys F2..F6 (commands 150..154): 0 when the id is not one.
int TransportKeyCommand(int id);

} // namespace quavero
