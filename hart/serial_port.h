// A serial port set up for a HART FSK modem: 1200 bit/s, 8 data bits, odd parity, 1 stop bit,
// raw mode (no echo, no line editing, no flow control), modem lines ignored (CLOCAL).
// Characters with a parity error are dropped by the driver; the frame's check byte or the gap
// timer then reports the damage.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace ddc::hart {

class SerialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Configures `fd` for the modem; throws SerialError naming `name` if it is not a terminal or
// refuses the settings.
void configure_hart_tty(int fd, const std::string& name);

class SerialPort {
public:
    // Opens and configures a terminal device (e.g. /dev/ttyUSB0 or a pseudo-terminal).
    explicit SerialPort(const std::string& path);
    // Takes ownership of an open descriptor (e.g. a pseudo-terminal's master side); configures it
    // only when asked.
    SerialPort(int fd, std::string name, bool configure);
    ~SerialPort();
    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&&) = delete;
    SerialPort(const SerialPort&) = delete;

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    enum class Wait { Byte, Timeout, Woken, HungUp };
    // Waits at most `timeout` (negative: no limit) for one byte, or for `wake_fd` to become
    // readable. Throws SerialError on a read error.
    Wait read_byte(uint8_t& out, std::chrono::milliseconds timeout, int wake_fd = -1);
    // Writes everything within `timeout` and waits until the last character has left.
    void write_all(std::span<const uint8_t> bytes, std::chrono::milliseconds timeout);
    void set_rts(bool on);
    void discard_input();

private:
    int fd_ = -1;
    std::string name_;
    uint8_t buf_[256];
    std::size_t have_ = 0, next_ = 0;
};

}  // namespace ddc::hart
