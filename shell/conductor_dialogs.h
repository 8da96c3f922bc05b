#pragma once
// The Conductor menu's commands: the modeless Tempo dialog, the first meter,
// the meter map, Kill Tempo Map and Tap Tempo.
#include <cstdint>

class QWidget;

namespace quavero {

// Opens the Tempo dialog, or closes it when it is open (the menu item
// toggles it and shows a check mark while it is open).
void CmdTempo(QWidget* owner);
bool TempoDialogOpen();
// The open Tempo dialog, or nullptr (tests).
QWidget* TempoDialog();

// The first meter. 1 when changed.
int CmdMeter(QWidget* owner);
// The meter map list with Edit, Add, Delete and New. 1 when it ended with OK.
int CmdMeterMap(QWidget* owner);
// The open Meter Map dialog, or nullptr (tests).
QWidget* MeterMapDialog();
// Asks first; 1 when the tempo map was cleared.
int CmdKillTempoMap(QWidget* owner);
// 1 when a tempo map was derived from the chosen track.
int CmdTapTempo(QWidget* owner);

// The Meter dialog on given values (the first meter, or a later one of the
// map); 1 with the new values on OK.
int RunMeterDialog(QWidget* owner, std::uint16_t& beats, std::uint16_t& value);

} // namespace quavero
