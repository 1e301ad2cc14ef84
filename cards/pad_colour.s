; The pad-colour card: at each vertical blank it reads pad 1 and makes what
; it read the colour of the tile that fills the screen, so that a press
; shows in the very next picture, one frame after the keys were sampled.
; (Colour 0, the background colour, would show a frame later: the renderer
; clears the next frame with it as the last one is finished.)

        .include "hardware.inc"

        .segment "ZEROPAGE"
pad:        .res 1

        .segment "CODE"

reset:
        card_start
        lda #$05                    ; only the display controller may interrupt
        sta IRQ_MASK
        stz TIMER_CONTROL
        load_vdc_registers vdc_setup, vdc_setup_end
        stz VCE_CR
        ; the map: tile $100 everywhere, palette 0
        st0 #VDC_MAWR
        st1 #$00
        st2 #$00
        st0 #VDC_VWR
        ldy #4
@map:   ldx #0
@entry: st1 #$00
        st2 #$01
        inx
        bne @entry
        dey
        bne @map
        ; tile $100: every pixel colour 1 (plane 0 set, the others clear)
        st0 #VDC_MAWR
        st1 #$00
        st2 #$10
        st0 #VDC_VWR
        ldx #8
@plane0: st1 #$FF
        st2 #$00
        dex
        bne @plane0
        ldx #8
@planes: st1 #$00
        st2 #$00
        dex
        bne @planes
        st0 #VDC_CR
        st1 #$88                    ; background on, interrupt at vertical blank
        st2 #$00
        cli
@idle:  bra @idle

vdc_interrupt:
        pha
        phx
        lda a:VDC_AR                ; reading the status acknowledges it
        read_pad_1
        ldx #$01
        stx VCE_ADDR_LO
        stz VCE_ADDR_HI
        sta VCE_DATA_LO
        stz VCE_DATA_HI
        plx
        pla
        rti

no_interrupt:
        rti

        .segment "RODATA"

vdc_setup:
        .byte VDC_MWR,   $00, $00   ; 32 x 32 map
        .byte VDC_HSR,   $02, $02
        .byte VDC_HDR,   $1F, $04   ; 256 pixels wide
        .byte VDC_VSR,   $02, $0F
        .byte VDC_VDW,   $EF, $00   ; 240 lines
        .byte VDC_VCR,   $03, $00
vdc_setup_end:

        .segment "VECTORS"
        .word no_interrupt          ; IRQ2 / BRK
        .word vdc_interrupt         ; IRQ1: display controller
        .word no_interrupt          ; timer
        .word no_interrupt          ; NMI
        .word reset
