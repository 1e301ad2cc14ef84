; Nothing but block transfers of 65,536 bytes, work RAM onto itself, with the
; display interrupt on: each charges 17 + 6 a byte, so the frames keep
; coming at the pace the transfers set and the line budget never overflows.
.include "hardware.inc"

.segment "CODE"
.org $E000
reset:      card_start
            st0 #VDC_CR         ; vertical-blank interrupt on
            st1 #$08
            st2 #$00
            cli
@again:     tii $2000, $2000, $0000
            bra @again

irq1:       pha
            lda a:VDC_AR        ; acknowledge
            pla
no_irq:     rti
            .reloc

.segment "VECTORS"
            .word no_irq
            .word irq1
            .word no_irq
            .word no_irq
            .word reset
