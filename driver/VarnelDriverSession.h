// The driver's session class: the framework's session with the QVX load's
// own connection set-up and identity query.
#pragma once

#include <string>

#include "Kiln.h"

class VarnelDriverSession : public kiln::DriverSession {
public:
    using kiln::DriverSession::DriverSession;

    // As the framework's, then line-feed termination for TCPIP SOCKET resources.
    ViStatus OpenIo() override;
    // The load needs no "*CLS" at initialization, unless the status check is
    // on: then "*CLS", so that old bits do not fail the first command.
    ViStatus ClearStatus() override;
    // "*IDN?" answered as "QVX <model> <word> <firmware>".
    ViStatus QueryIdentity(std::string& manufacturer, std::string& model, std::string& serialNumber,
                           std::string& firmwareRevision) override;
    // Nothing, unless the DriverSetup entry StatusCheck:On asked for the
    // check: then, while VARNEL_ATTR_QUERY_INSTRUMENT_STATUS is true, "*ESR?"
    // after the command, and its error bits recorded with the command line.
    ViStatus CheckStatus() override;

    // As the framework's; the entry StatusCheck:On then turns the query of
    // the instrument status on, whatever the options said of it.
    ViStatus LoadConfiguration(const std::string& resourceName, const std::string& optionString) override;
    // The entry StatusCheck:On or :Off (any case); the framework's others.
    ViStatus ApplyDriverSetupOption(const std::string& key, const std::string& value) override;

    // True when the session was opened with StatusCheck:On.
    bool GetStatusCheck() const { return statusCheck_; }
    // The error bits of the event status register ("*ESR?", which clears it).
    ViStatus QueryErrorBits(ViInt32& bits);

private:
    bool statusCheck_ = false;
};

namespace varnel {
// The names of the error bits set in bits, as "command error, execution error".
std::string EventStatusBitNames(ViInt32 bits);
}  // namespace varnel
