#pragma once

#include "TriodeModel.h"

#include <cstdint>

// One stage set's preamp circuit. PLACEHOLDER: passes the signal through
// until the preamp framework lands.
struct PreampStage;

// Runs one sample: input volts, the stage, iteration limit, tolerance (V) -> output volts.
using PreampSolver = double (*)(double x, PreampStage& stage, int maxIterations, double tolerance);

// Configures the channel circuit from its knob positions (0.001..0.999).
using PreampSetup = void (*)(uint8_t variant, double gain, double bass, double middle, double treble,
                             const double* extras, const uint8_t* channelFlag, double sampleRate,
                             PreampStage& stage, bool fullRebuild);

double solvePreampPassThrough(double x, PreampStage& stage, int maxIterations, double tolerance);
void setupPreampPassThrough(uint8_t variant, double gain, double bass, double middle, double treble,
                            const double* extras, const uint8_t* channelFlag, double sampleRate,
                            PreampStage& stage, bool fullRebuild);

struct PreampStage
{
    explicit PreampStage(const TriodeModel& model) : triodeModel(&model) {}

    PreampSolver solver = solvePreampPassThrough;
    PreampSetup setup = setupPreampPassThrough;
    double outputFactor = 1.0;
    int32_t topologyMode = 0;
    const TriodeModel* triodeModel;
};

// The setup routine that serves a channel (0..3 for "CH1".."CH4").
PreampSetup preampSetupForChannel(int channel);

// Maps a channel record's applied knob bytes onto a call of stage.setup.
void dispatchPreampSetup(const uint8_t* record, double sampleRate, PreampStage& stage, bool fullRebuild);
