#pragma once

// Marks the stream processors that change the sample rate.
class ResamplingBaseClass
{
};
