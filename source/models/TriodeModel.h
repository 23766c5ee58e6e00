#pragma once

// The triode characteristic shared by every preamp triode.
// PLACEHOLDER until the device tables land.
struct TriodeModel
{
};
