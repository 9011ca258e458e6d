#include "libs/link/Tapi.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "libs/link/SerialPort.h"
#include "libs/link/WorkerThread.h"
#include "platform/Log.h"
#include "platform/ThreadSafety.h"

using oku::link::ModemConfig;

namespace {

// What a modem sends when the carrier goes. It is watched on every line, beside carrier detect where
// there is one: a cable may lack the wire, and a modem may hold it on.
constexpr char kNoCarrierText[] = "\r\nNO CARRIER\r\n";
// The queue sizes the base class asks for on a connected call.
constexpr unsigned long kQueueSize = 811008;

oku::Mutex s_DialogLock;
CTapi::ModemDialog s_Dialog OKU_GUARDED_BY(s_DialogLock);

}  // namespace

CTapi::CTapi(void* parent) : CTapi(parent, oku::link::ModemSettings{}) {}

CTapi::CTapi(void* parent, const oku::link::ModemSettings& settings)
    : m_pParent(parent),
      m_Signals(settings.controlLines),
      m_Line(m_Sink, settings),
      m_Serial(settings.line) {}

CTapi::~CTapi() {
    Shutdown();
}

unsigned long CTapi::RS232c_Receive(unsigned char*, unsigned long, unsigned char) {
    return 1;
}

void CTapi::OnCallStateAmtapi(const char* state) {
    if (state && std::strcmp(state, oku::link::kStateNoAnswer) == 0) HangUp();
}
void CTapi::OnDigitReceivedAmtapi(const char*) {}
void CTapi::OnDelayedErrorAmtapi(long, const char*) {}
void CTapi::OnCallerIDAmtapi(const char*, const char*, long) {}

void CTapi::OnDisconnectedAmtapi() {
    RS232c_Close();
}

void CTapi::OnConnectedAmtapi() {
    RS232c_Create(kQueueSize, kQueueSize);
    // Without a data line the call would stay up with nobody listening: end it instead.
    if (!RS232c_Open(m_Line.CommHandle())) {
        OKU_LOG_WARN("modem", "no data line on the connected call; hanging up");
        HangUp();
    }
}

void CTapi::OnIncomingCallAmtapi(long rings) {
    if (rings == 2) m_Line.Answer();
}

void CTapi::OnGenerateDigitsDoneAmtapi() {}
void CTapi::OnIdleAmtapi() {}

void CTapi::MSGPROCESSOR() {
    oku::link::PumpStep();
}

void CTapi::SetModemDialog(ModemDialog dialog) {
    oku::MutexLock g(s_DialogLock);
    s_Dialog = std::move(dialog);
}

bool CTapi::ChooseLine(ModemConfig* config) {
    *config = oku::link::LoadModemConfig();
    return oku::link::ModemQualifies(*config);
}

int CTapi::Dial(const char* number, unsigned char tag) {
    if (!number || !oku::link::IsDialString(number)) return 0;
    ModemConfig config;
    if (!ChooseLine(&config) || m_Line.CallUp()) return 0;
    if (!m_Line.OpenLine(config)) return 0;
    m_Tag.store(tag);
    if (!m_Line.MakeCall(number)) {
        if (!m_LineOpen.load()) m_Line.CloseLine();
        return 0;
    }
    m_LineOpen.store(1);
    return 1;
}

int CTapi::Answer() {
    m_Line.Reset();
    ModemConfig config;
    if (!ChooseLine(&config) || !m_Line.OpenLine(config)) return 0;
    m_Line.Answer();
    m_LineOpen.store(1);
    return 1;
}

int CTapi::SetModem(long window) {
    ModemConfig config = oku::link::LoadModemConfig();
    if (window) {
        ModemDialog dialog;
        {
            oku::MutexLock g(s_DialogLock);
            dialog = s_Dialog;
        }
        if (dialog && dialog(window, config)) oku::link::SaveModemConfig(config);
    }
    return oku::link::ModemQualifies(config) ? 1 : 0;
}

void CTapi::HangUp() {
    RS232c_Close();
    m_Line.HangUp(m_LineOpen.exchange(0) != 0);
}

void CTapi::Shutdown() {
    HangUp();
    m_Line.Stop();
    m_Serial.Close();
}

int CTapi::RS232c_Create(unsigned long in, unsigned long out) {
    // The terminal driver keeps its own queues; the sizes are kept for whoever asks.
    m_InQueue = in;
    m_OutQueue = out;
    return 1;
}

int CTapi::RS232c_Open(int handle) {
    if (handle < 0) return 0;
    // Bytes already waiting are kept: on an answered call the recorder speaks first, at once.
    if (!m_Serial.Open(handle, kNoCarrierText)) return 0;
    if (!_ThreadRUN()) {
        m_Serial.Close();
        return 0;
    }
    // A line without control lines (a pseudo-terminal, a three-wire cable) takes no offence.
    m_Serial.Control([this](int fd) { Signals().Set(fd, oku::link::kLineDtr | oku::link::kLineRts, true); });
    return 1;
}

void CTapi::RS232c_Close() {
    if (!m_Serial.IsOpen()) return;
    // A send stalled on the line gives up first: it may be what the receive thread is doing.
    m_Serial.AbortSends();
    _ThreadSTP();
    m_Serial.Control([this](int fd) {
        Signals().Set(fd, oku::link::kLineDtr | oku::link::kLineRts, false);
        ::tcflush(fd, TCIOFLUSH);
    });
    m_Serial.Close();
}

int CTapi::RS232c_Send(const void* data, unsigned long length) {
    return m_Serial.Send(data, length);
}

int CTapi::_ThreadRUN() {
    auto deliver = [this](unsigned char* data, uint32_t length) {
        if (m_pParent) RS232c_Receive(data, length, static_cast<unsigned char>(m_Tag.load()));
    };
    return m_Serial.StartReceiving(
               deliver, [this](oku::link::SerialDataLine::End why) { LineEnded(why); }, true)
               ? 1
               : 0;
}

void CTapi::_ThreadSTP() {
    m_Serial.StopReceiving(true);
}

void CTapi::LineEnded(oku::link::SerialDataLine::End why) {
    if (why == oku::link::SerialDataLine::End::TooLarge) {
        // A length the line cannot hold: the stream is lost, end the call rather than read on.
        HangUp();
    } else {
        m_Line.CarrierLost();
    }
}
