; A steady tone of period 1019: 109.8 Hz.
PERIOD = 1019
        .include "pitch_common.s"
