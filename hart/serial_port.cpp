/*
 * Puts a terminal device, opened by path or taken over as a descriptor, into raw 1200 bit/s 8O1
 * mode, and offers buffered byte reads, time-bounded writes and RTS control over it. read_byte
 * hands out bytes left from its last read() before it polls again, so one burst from the driver
 * feeds many calls. discard_input empties both the driver's queue and that buffer. After a move
 * only the new object holds the descriptor, so it is closed exactly once.
 */
#include "hart/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ddc::hart {

namespace {
std::string sys_error() { return std::strerror(errno); }
}  // namespace

void configure_hart_tty(int fd, const std::string& name) {
    if (!::isatty(fd)) throw SerialError("'" + name + "' is not a terminal device");
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw SerialError("cannot read the settings of '" + name + "': " + sys_error());
    // With these cleared the driver translates no CR/LF, strips no eighth bit and gives XON/XOFF
    // or breaks no special meaning, so every byte arrives as sent.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    // INPCK checks parity and IGNPAR drops characters that fail it, so they never reach read_byte.
    t.c_iflag |= INPCK | IGNPAR;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CRTSCTS is cleared so the driver does not drive RTS itself, leaving it to set_rts.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CREAD | CLOCAL;
    // With VMIN and VTIME at 0, read() returns at once with whatever is queued; all waiting is
    // done by poll() in read_byte.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B1200) != 0 || ::cfsetospeed(&t, B1200) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0)
        throw SerialError("cannot set 1200 bit/s 8O1 on '" + name + "': " + sys_error());
}

SerialPort::SerialPort(const std::string& path) : name_(path) {
    // O_NONBLOCK keeps open from waiting for a carrier and keeps reads and writes from blocking;
    // O_NOCTTY keeps the device from becoming the process's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw SerialError("cannot open serial port '" + path + "': " + sys_error());
    // A constructor that throws runs no destructor, so the descriptor is closed here before the
    // error goes on.
    try {
        configure_hart_tty(fd_, path);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

SerialPort::SerialPort(int fd, std::string name, bool configure) : fd_(fd), name_(std::move(name)) {
    // read_byte and write_all rely on EAGAIN rather than blocking, so the adopted descriptor is
    // made non-blocking; if F_GETFL fails its flags are left as they are.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    if (configure) {
        try {
            configure_hart_tty(fd_, name_);
        } catch (...) {
            ::close(fd_);
            fd_ = -1;
            throw;
        }
    }
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(other.fd_), name_(std::move(other.name_)), have_(other.have_), next_(other.next_) {
    // The whole buffer is copied so bytes between next_ and have_ that were not read yet survive
    // the move.
    std::memcpy(buf_, other.buf_, sizeof buf_);
    other.fd_ = -1;
}

SerialPort::~SerialPort() {
    if (fd_ >= 0) ::close(fd_);
}

SerialPort::Wait SerialPort::read_byte(uint8_t& out, std::chrono::milliseconds timeout, int wake_fd) {
    if (next_ < have_) {
        out = buf_[next_++];
        return Wait::Byte;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // A negative timeout becomes poll's -1, no limit; wake_fd is only watched when it is not
    // negative.
    const int n = ::poll(p, wake_fd >= 0 ? 2 : 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (n < 0) {
        // A signal interrupting the wait is reported as Timeout, so callers treat it like silence.
        if (errno == EINTR) return Wait::Timeout;
        throw SerialError("waiting on '" + name_ + "' failed: " + sys_error());
    }
    if (n == 0) return Wait::Timeout;
    // The wake pipe is checked before the port, so a stop request wins even while data is waiting.
    if (wake_fd >= 0 && (p[1].revents & POLLIN)) return Wait::Woken;
    if (p[0].revents & POLLIN) {
        const auto r = ::read(fd_, buf_, sizeof buf_);
        if (r > 0) {
            have_ = static_cast<std::size_t>(r);
            // Byte 0 is returned now, so next_ starts at 1: a read of 12 bytes sets have_ to 12
            // and the next 11 calls return buf_[1] to buf_[11] without polling.
            next_ = 1;
            out = buf_[0];
            return Wait::Byte;
        }
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) return Wait::Timeout;
        if (r < 0 && errno != EIO) throw SerialError("reading '" + name_ + "' failed: " + sys_error());
        return Wait::HungUp;  // end of file, or EIO: the other end of a pseudo-terminal is closed
    }
    // Reached only when no data is readable, so a hang-up is reported after the last queued byte
    // has been read.
    if (p[0].revents & (POLLHUP | POLLERR)) return Wait::HungUp;
    return Wait::Timeout;
}

void SerialPort::write_all(std::span<const uint8_t> bytes, std::chrono::milliseconds timeout) {
    // The deadline covers the whole call, not each chunk; after a short write or EAGAIN the loop
    // waits for POLLOUT no longer than the time left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto r = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            throw SerialError("writing to '" + name_ + "' failed: " + sys_error());
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw SerialError("writing to '" + name_ + "' timed out");
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    // The modem may drop its carrier only after the last character has left the UART.
    if (::isatty(fd_)) ::tcdrain(fd_);
}

void SerialPort::set_rts(bool on) {
    // TIOCMBIS sets and TIOCMBIC clears only the bits named in `bit`, so the other modem lines
    // keep their state.
    int bit = TIOCM_RTS;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0)
        throw SerialError("cannot " + std::string(on ? "raise" : "drop") + " RTS on '" + name_ + "': " + sys_error());
}

void SerialPort::discard_input() {
    // tcflush applies only to terminals; the local buffer is emptied either way so bytes already
    // read from the driver are dropped too.
    if (::isatty(fd_)) ::tcflush(fd_, TCIFLUSH);
    have_ = next_ = 0;
}

}  // namespace ddc::hart
