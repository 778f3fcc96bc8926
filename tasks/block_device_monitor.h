// Tells when block devices come and go: a udev monitor on the "block" subsystem whose socket a
// QSocketNotifier watches. Without a udev daemon (containers, minimal systems) nobody relays
// the kernel's events, so the monitor then listens to the kernel's own uevents.
#pragma once

#include <QObject>
#include <QTimer>

struct udev;
struct udev_monitor;
class QSocketNotifier;

class BlockDeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit BlockDeviceMonitor(QObject* parent = nullptr);
    ~BlockDeviceMonitor() override;

    // False when no monitor could be set up (no hot-plug; the list is still read on demand).
    bool IsListening() const { return monitor != nullptr; }
    // "udev" or "kernel": whose events are heard.
    const char* Source() const { return source; }

Q_SIGNALS:
    // Devices were added, removed or changed; a burst of events gives one signal.
    void Changed();

private:
    void Drain();

    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    QSocketNotifier* notifier = nullptr;
    QTimer settle;
    const char* source = "";
};
