#pragma once

#include <string>

// The JACK test server that the test command starts logs every xrun (a period
// it could not finish in time) to $VELTRA_SERVICES_LOG_DIR/jackd.log. Tests
// that check recorded audio sample by sample count them, so that the damage
// an xrun does to what every client receives is told apart from a recorder
// that loses or doubles samples by itself.
class JackXruns
{
public:
    // Counts from now on, in the given server log (by default the test
    // server's).
    explicit JackXruns (std::string logFile = defaultLog());

    int sinceStart() const;

    static std::string defaultLog();

private:
    int countNow() const;

    std::string log;
    int atStart = 0;
};

// The JACK test server's period in frames, as jack_bufsize reports it.
int jackPeriod();
