#pragma once
// The Edit menu's table dialogs. Each runs its dialog and, on OK, its
// command on the selected tracks; Cancel changes nothing and takes no undo
// snapshot. Each returns 1 when the command ran, 0 on Cancel or a refusal.
#include <cstdint>
#include <string>

class QWidget;

namespace quavero {

int RunPasteDialog(QWidget* owner);
int RunQuantizeDialog(QWidget* owner);
int RunSwingDialog(QWidget* owner);
int RunHumanizeDialog(QWidget* owner);
int RunSlideDialog(QWidget* owner);
int RunLengthDialog(QWidget* owner);
int RunRechannelDialog(QWidget* owner);
int RunTransposeDialog(QWidget* owner);
// EDIT_REGION with From and To preset; on OK both hold the entered ticks.
bool RunEditRegionDialog(std::uint32_t& from, std::uint32_t& to, QWidget* owner);

} // namespace quavero

namespace quavero {
// The Blocks dialog (REGIONS): the marked regions, one line each, with Add,
// Edit and Delete taking effect at once; OK closes. Returns 1 on OK.
int RunRegionsDialog(QWidget* owner);
// The line of one region: start, a tab, end, as positions.
std::string RegionLine(int index);
} // namespace quavero

namespace quavero {
// Controller Remap (REMAP): source and destination kind, controller lists
// of the names 0..119 starting at the first each time; the kinds are kept.
int RunRemapDialog(QWidget* owner);
} // namespace quavero

namespace quavero {
// The Event Filter dialog (EVTFILTER): OK stores the record after its
// checks, Cancel keeps the old one. Returns 1 on OK.
int RunEventFilterDialog(QWidget* owner);
} // namespace quavero
