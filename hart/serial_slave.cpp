/*
 * Serves a Slave on a serial port: run reads bytes into a FrameStream, passes each complete
 * request frame with a good check byte to the slave and writes its answer back. A non-blocking
 * pipe lets stop interrupt a wait in read_byte, and stopping_ ends the loop at its next turn.
 * answered_ and ignored_ are atomic so another thread may read them while run is going.
 */
#include "hart/serial_slave.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "hart/frame_stream.h"
#include "hart/hartip_message.h"

namespace ddc::hart {

namespace {
void make_pipe(int (&fds)[2]) {
    // O_NONBLOCK keeps stop's write from ever blocking, even if the pipe is already full from
    // earlier calls.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw SerialError(std::string("cannot create the stop pipe: ") + std::strerror(errno));
}
}  // namespace

SerialSlaveServer::SerialSlaveServer(Slave& slave, const std::string& tty_path, SerialOptions options)
    : SerialSlaveServer(slave, SerialPort(tty_path), options) {}

SerialSlaveServer::SerialSlaveServer(Slave& slave, SerialPort port, SerialOptions options)
    : slave_(slave), port_(std::move(port)), opt_(options) {
    // If this throws, port_ has already been constructed, so its destructor closes the port.
    make_pipe(wake_);
}

SerialSlaveServer::~SerialSlaveServer() {
    // stop wakes a thread blocked in read_byte, so the join can finish; the pipe is closed only
    // after the thread has ended.
    stop();
    if (thread_.joinable()) thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SerialSlaveServer::start() {
    // Only the destructor joins the thread, so a second start on the same object always throws,
    // even after the first thread has ended.
    if (thread_.joinable()) throw std::logic_error("serial slave server already started");
    thread_ = std::thread([this] { run(); });
}

void SerialSlaveServer::stop() {
    stopping_ = true;
    const uint8_t byte = 1;
    // The byte is never read back, so the pipe stays readable and every later wait in run returns
    // Woken at once.
    [[maybe_unused]] const auto r = ::write(wake_[1], &byte, 1);  // async-signal-safe
}

void SerialSlaveServer::run() {
    FrameStream stream;
    while (!stopping_) {
        uint8_t byte = 0;
        // Inside a frame a silence longer than char_gap ends it; between frames the wait has no
        // limit, and only a byte or stop ends it.
        const auto wait = stream.in_frame() ? opt_.char_gap : std::chrono::milliseconds(-1);
        SerialPort::Wait w;
        try {
            w = port_.read_byte(byte, wait, wake_[0]);
        } catch (const SerialError&) {
            // A read error is handled like a hang-up: the partial frame is dropped and the port is
            // tried again after a pause.
            w = SerialPort::Wait::HungUp;
        }
        if (w == SerialPort::Wait::Woken) break;
        if (w == SerialPort::Wait::HungUp) {
            // Nobody at the other end yet (or any more): look again shortly, unless told to stop.
            stream.reset();
            pollfd p{wake_[0], POLLIN, 0};
            // The pause of char_gap is itself a wait on the pipe, so stop still ends the loop
            // during a hang-up.
            if (::poll(&p, 1, static_cast<int>(opt_.char_gap.count())) > 0) break;
            continue;
        }
        if (w == SerialPort::Wait::Timeout) {
            stream.reset();  // silence inside a frame: it is lost
            ++ignored_;
            continue;
        }
        const auto frame = stream.push(byte);
        if (!frame) continue;
        if (!frame->is_request() || !frame->check_ok) {
            ++ignored_;
            continue;
        }
        std::optional<std::vector<uint8_t>> reply;
        try {
            // The slave always gets kMinPreambles preambles, however many arrived, as from any
            // other link.
            reply = slave_.handle(add_preambles(frame->bytes, kMinPreambles));
        } catch (const std::exception&) {
            ++ignored_;  // a device that fails on a request stays silent
            continue;
        }
        // nullopt means the slave stays silent, as for a request addressed to another device;
        // nothing is counted.
        if (!reply) continue;
        try {
            if (opt_.key_rts) port_.set_rts(true);
            port_.write_all(*reply, opt_.write_timeout);
            if (opt_.key_rts) port_.set_rts(false);
            ++answered_;
        } catch (const SerialError&) {
            ++ignored_;  // the master will time out and may ask again
        }
    }
}

}  // namespace ddc::hart
