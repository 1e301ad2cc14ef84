; The VRAM port's latched low byte, the way common library routines use it:
; a font upload that writes one low byte and then eight high bytes (one
; glyph row each), and a map clear that writes the low byte once and then
; only high bytes. Every map entry ends up 0x0120, tile 0x120 holding the
; glyph in planes 0 and 1; colour 1 blue, colour 3 white.
.include "hardware.inc"

.segment "CODE"
.org $E000
glyph:      .byte $18, $3C, $66, $66, $7E, $66, $66, $00   ; $E000
palette:    .word $0000, $0007, $0038, $01FF                ; $E008

reset:      card_start
            st0 #VDC_MWR        ; 32 x 32 map
            st1 #$00
            st2 #$00
            st0 #VDC_HDR
            st1 #$1F
            st0 #VDC_BXR
            st1 #$00
            st2 #$00
            st0 #VDC_BYR
            st1 #$00
            st2 #$00

            stz a:VCE_ADDR_LO
            stz a:VCE_ADDR_HI
            ldx #0
@colour:    lda palette, x
            sta a:VCE_DATA_LO
            lda palette + 1, x
            sta a:VCE_DATA_HI
            inx
            inx
            cpx #8
            bne @colour

            st0 #VDC_MAWR       ; tile 0x120: words 0x1200-0x120F
            st1 #$00
            st2 #$12
            st0 #VDC_VWR
            st1 #$FF            ; plane 0: all ones, written once
            ldx #0
@font:      lda glyph, x
            sta a:VDC_DATA_HI   ; plane 1: the glyph row
            inx
            cpx #8
            bne @font
            st1 #$00            ; planes 2 and 3: zero
            ldx #8
@planes:    st2 #$00
            dex
            bne @planes

            st0 #VDC_MAWR       ; the map, 1,024 words from 0
            st1 #$00
            st2 #$00
            st0 #VDC_VWR
            st1 #$20            ; the low byte once
            ldy #4
@rows:      ldx #0
@clear:     st2 #$01            ; then the high byte alone
            dex
            bne @clear
            dey
            bne @rows

            st0 #VDC_CR         ; background on
            st1 #$80
            st2 #$00
@idle:      bra @idle

no_irq:     rti
            .reloc

.segment "VECTORS"
            .word no_irq
            .word no_irq
            .word no_irq
            .word no_irq
            .word reset
