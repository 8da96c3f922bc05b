/*
 * Lets the user edit the driver configuration in a modal dialog, then saves it and puts it to use.
 * The dialog works on its own copy and changes that only when OK passes the checks. The command
 * takes the copy, writes it to disk and then reopens the driver, going back to the old
 * configuration if the new one will not open. A running sequencer blocks this both before the
 * dialog and after it.
 */
#include "shell/midi_panel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine/engine.h"
#include "files/song_state.h"
#include "resources/strings.h"
#include "shell/template_dialog.h"
#include "store/reports.h"

namespace quavero {

namespace {

// One row of the backend list. Rows and combo box items share their index, so the chosen index
// leads straight back to these two lists.
struct BackendChoice {
    QString text;
    std::vector<DriverBackend> backends, optional;
};

QString words(const std::vector<DriverBackend>& list) {
    QStringList w;
    for (DriverBackend b : list) w << QString::fromLatin1(backend_word(b));
    return w.join(QStringLiteral(", "));
}

// Serves the labels only: a row shows both kinds of backend as one list, while the configuration
// keeps them apart.
std::vector<DriverBackend> operator+(std::vector<DriverBackend> a, const std::vector<DriverBackend>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QString join_ports(const std::vector<std::string>& ports) {
    QStringList w;
    for (const std::string& p : ports) w << QString::fromStdString(p);
    return w.join(QStringLiteral(", "));
}

// Spaces around a name are removed and blank pieces dropped: "a, ,b," gives a and b. An empty
// field gives an empty list, which the placeholders present as all ports.
std::vector<std::string> split_ports(const QString& text) {
    std::vector<std::string> out;
    for (const QString& p : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) out.push_back(t.toStdString());
    }
    return out;
}

class MidiPanel : public TemplateDialog {
public:
    MidiPanel(const DriverConfig& config, QWidget* owner) : TemplateDialog("MIDIPANEL", owner), config_(config) {
        const DriverConfig def = default_driver_config();
        choices_ = {
            {QStringLiteral("Default order (%1)").arg(words(def.backends + def.optional_backends)), def.backends,
             def.optional_backends},
            {QStringLiteral("Built-in synth"), {DriverBackend::Synth}, {}},
            {QStringLiteral("JACK"), {DriverBackend::Jack}, {}},
            {QStringLiteral("ALSA"), {DriverBackend::Alsa}, {}},
            {QStringLiteral("No output"), {DriverBackend::Silent}, {}},
        };
        // Both lists must match in content and order for a row to be current. When two rows are
        // equal the later one wins.
        int current = -1;
        for (std::size_t i = 0; i < choices_.size(); ++i)
            if (choices_[i].backends == config.backends && choices_[i].optional == config.optional_backends)
                current = static_cast<int>(i);
        if (current < 0) {
            // A configuration written by hand stays selectable as it is.
            choices_.insert(choices_.begin(), {QStringLiteral("As configured (%1)")
                                                   .arg(words(config.backends + config.optional_backends)),
                                               config.backends, config.optional_backends});
            current = 0;
        }
        if (auto* c = control_as<QComboBox>(101)) {
            for (const BackendChoice& b : choices_) c->addItem(b.text);
            c->setCurrentIndex(current);
        }
        set_text(102, join_ports(config.outputs));
        set_text(103, join_ports(config.inputs));
        set_text(104, QString::fromStdString(config.soundfont));
        set_text(105, QString::number(config.synth_gain));
        set_text(106, QString::fromStdString(config.jack_client));
        placeholder(102, QStringLiteral("all outputs"));
        placeholder(103, QStringLiteral("all inputs"));
        placeholder(104, QStringLiteral("the system's General MIDI soundfont"));
    }
    const DriverConfig& result() const { return config_; }

protected:
    // Id 2 cancels with result 0, id 1 checks the fields and ends with 1, and other ids are only
    // passed on as the signal. A refused field leaves the dialog open.
    void on_command(int id) override {
        emit command(id);
        if (id == 2) done(0);
        if (id != 1) return;
        bool ok = false;
        const double gain = text(105).trimmed().toDouble(&ok);
        if (!ok || gain < 0 || gain > 10) return refuse(105, S_MIDI_PANEL_GAIN);
        const QString client = text(106).trimmed();
        // JACK separates client and port with a colon in its full port names, so the client name
        // itself cannot contain one.
        if (client.isEmpty() || client.size() > 63 || client.contains(QLatin1Char(':')))
            return refuse(106, S_MIDI_PANEL_CLIENT);
        // The first change to config_ comes after both checks. It began as a copy of the old
        // configuration, so a setting without a field here keeps its value.
        if (auto* c = control_as<QComboBox>(101); c && c->currentIndex() >= 0) {
            const BackendChoice& b = choices_[static_cast<std::size_t>(c->currentIndex())];
            config_.backends = b.backends;
            config_.optional_backends = b.optional;
        }
        config_.outputs = split_ports(text(102));
        config_.inputs = split_ports(text(103));
        config_.soundfont = text(104).trimmed().toStdString();
        config_.synth_gain = gain;
        config_.jack_client = client.toStdString();
        done(1);
    }

private:
    void set_text(int id, const QString& t) {
        if (auto* e = control_as<QLineEdit>(id)) e->setText(t);
    }
    void placeholder(int id, const QString& t) {
        if (auto* e = control_as<QLineEdit>(id)) e->setPlaceholderText(t);
    }
    // A missing control reads as empty text, which the gain and client checks then refuse.
    QString text(int id) const {
        auto* e = control_as<QLineEdit>(id);
        return e ? e->text() : QString();
    }
    // Focus and selection follow the message, so that typing replaces the rejected entry.
    void refuse(int id, int message) {
        show_message(message);
        if (auto* e = control_as<QLineEdit>(id)) {
            e->setFocus();
            e->selectAll();
        }
    }

    DriverConfig config_;
    std::vector<BackendChoice> choices_;
};

// Points at the dialog on the command's stack. QPointer becomes null when the dialog is destroyed,
// so no return path has to clear it.
QPointer<MidiPanel> panel;

// Closes the driver and opens it on `config`, giving it the song's settings
// again; false when it would not open.
bool reopen_driver(const DriverConfig& config) {
    // The configuration is set between close and open so that the open uses it. The song's
    // settings follow only once the driver is open.
    engine_close_driver();
    drv_configure(config);
    if (!engine_open_driver(nullptr)) return false;
    header_to_driver();
    route_echo();
    request_recue();
    return true;
}

} // namespace

int CmdMidiControlPanel(QWidget* owner) {
    if (sequencer_running()) {
        show_message(S_MIDI_PANEL_RUNNING);
        return 0;
    }
    // exec() runs a nested event loop, so the command can arrive again while the panel is up; the
    // second call then does nothing.
    if (panel) return 0;
    const DriverConfig old = drv_configuration();
    MidiPanel d(old, owner);
    if (!d.valid()) return 0;
    panel = &d;
    if (d.exec() != 1) return 0;
    const DriverConfig next = d.result();
    // The driver may have started meanwhile (a remote start): it is reopened
    // only while stopped.
    if (sequencer_running()) {
        show_message(S_MIDI_PANEL_RUNNING);
        return 0;
    }
    // Saving comes before the driver is touched: if the write fails, the driver goes on with its
    // old settings.
    if (!save_driver_config(next, driver_config_path())) return 0;
    const bool was_open = driver_is_open();
    // A driver that was closed stays closed and only receives the configuration.
    if (!was_open) {
        drv_configure(next);
        return 1;
    }
    if (reopen_driver(next)) return 1;
    // The old settings worked: put them back, in use and on disk.
    reopen_driver(old);
    save_driver_config(old, driver_config_path());
    show_message(S_MIDI_PANEL_REOPEN_FAILED);
    return 0;
}

QWidget* MidiControlPanel() { return panel.data(); }

} // namespace quavero
