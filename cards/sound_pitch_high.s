; A steady tone of period 28: 3995.0 Hz.
PERIOD = 28
        .include "pitch_common.s"
