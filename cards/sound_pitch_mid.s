; A steady tone of period 127: 880.8 Hz.
PERIOD = 127
        .include "pitch_common.s"
