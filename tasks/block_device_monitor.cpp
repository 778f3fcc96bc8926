#include "tasks/block_device_monitor.h"

#include <QSocketNotifier>

#include <libudev.h>
#include <unistd.h>

namespace {

// Events of one change (a disk and its partitions) arrive within a few milliseconds.
constexpr int kSettleMs = 150;

// A udev daemon relays events through its control socket's directory.
bool UdevDaemonRuns() {
    return access("/run/udev/control", F_OK) == 0;
}

} // namespace

BlockDeviceMonitor::BlockDeviceMonitor(QObject* parent) : QObject(parent) {
    settle.setSingleShot(true);
    settle.setInterval(kSettleMs);
    connect(&settle, &QTimer::timeout, this, &BlockDeviceMonitor::Changed);
    context = udev_new();
    if (!context) {
        return;
    }
    source = UdevDaemonRuns() ? "udev" : "kernel";
    monitor = udev_monitor_new_from_netlink(context, source);
    if (monitor &&
        (udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
         udev_monitor_enable_receiving(monitor) < 0)) {
        udev_monitor_unref(monitor);
        monitor = nullptr;
    }
    if (!monitor) {
        return;
    }
    notifier = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &BlockDeviceMonitor::Drain);
}

BlockDeviceMonitor::~BlockDeviceMonitor() {
    delete notifier;
    if (monitor) {
        udev_monitor_unref(monitor);
    }
    if (context) {
        udev_unref(context);
    }
}

void BlockDeviceMonitor::Drain() {
    // Read every queued event (the socket is non-blocking), then report once they settle.
    while (udev_device* device = udev_monitor_receive_device(monitor)) {
        udev_device_unref(device);
    }
    settle.start();
}
