#include "listening/listener.h"

namespace listening {

struct Listener::State
{
    double sampleRate;
    ListenerOptions options;
    double samplesFed = 0;
};

Listener::Listener(double sampleRate, ListenerOptions options)
    : m_state(std::make_unique<State>(State { sampleRate, options }))
{
}

Listener::~Listener() = default;

void Listener::Feed(std::span<const float> mono)
{
    m_state->samplesFed += static_cast<double>(mono.size());
}

void Listener::Finish() { }

std::vector<HeardRecord> Listener::TakeRecords() { return {}; }

std::vector<TonePoint> Listener::TakeToneTrack() { return {}; }

std::string Listener::Diagnosis() const { return "no tone found"; }

double Listener::SecondsFed() const { return m_state->samplesFed / m_state->sampleRate; }

} // namespace listening
