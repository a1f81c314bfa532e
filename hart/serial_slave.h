// Runs a hart::Slave on the device end of a serial line (a modem, or one side of a
// pseudo-terminal pair for tests and for `ddtool sim serve --serial`).
//
// Each master-to-slave frame with a sound check byte is handed to the slave (with five
// preambles, as from any link); its answer goes back at once, RTS keyed around it when asked.
// Frames broken off by a silence longer than SerialOptions::char_gap, frames with a bad check
// byte, other devices' answers and burst frames are ignored, as a device on a loop would.
// A hang-up (no one at the other end of a pseudo-terminal) is waited out, not treated as fatal.
//
// run() serves on the calling thread until stop(); start() serves on a thread of its own.
// stop() is safe from any thread and from a signal handler (it writes one byte to a pipe).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "hart/serial_link.h"
#include "hart/transport.h"

namespace ddc::hart {

class SerialSlaveServer {
public:
    SerialSlaveServer(Slave& slave, const std::string& tty_path, SerialOptions options = {});
    SerialSlaveServer(Slave& slave, SerialPort port, SerialOptions options = {});
    ~SerialSlaveServer();
    SerialSlaveServer(const SerialSlaveServer&) = delete;
    SerialSlaveServer& operator=(const SerialSlaveServer&) = delete;

    void run();
    void start();
    void stop();

    std::size_t answered() const { return answered_; }
    std::size_t ignored() const { return ignored_; }

private:
    Slave& slave_;
    SerialPort port_;
    SerialOptions opt_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> answered_{0}, ignored_{0};
    std::thread thread_;
};

}  // namespace ddc::hart
