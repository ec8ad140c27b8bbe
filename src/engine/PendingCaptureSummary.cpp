// Link aid until the capture code (which holds the real definition) is merged: weak, so the
// real one wins once both are in the library. Delete this file then.
#include "engine/OpenAIClient.h"

__attribute__((weak)) QString OpenAIClient::CaptureTarget::summary() const
{
    return QString::asprintf("x=%.1f%% from the left, y=%.1f%% from the top", xFraction * 100,
                             yFractionFromTop * 100);
}
