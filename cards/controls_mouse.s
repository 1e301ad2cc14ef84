; The mouse card: at each vertical blank it reads the mouse in port 1, four
; scans of a CLR pulse each: the high and low halves of the X delta, then
; of the Y delta, with the buttons at every SEL-low read. A move right or
; down counts as a negative delta; the sprite goes the way the mouse went.
; Cells 1-4: I (the left button), II (the right), Select, Run. While II
; was held at the last read, the card reads slowly, waiting longer than
; the mouse does between a CLR pulse and its read, and cell 5 is lit: the
; mouse has started its sequence again by then and the sprite stays put.

        .include "cells_common.s"

SPRITE_LEFT = 32 + 120          ; the middle of the screen
SPRITE_TOP  = 64 + 112
SATB = $7F00                    ; the sprite table in video memory
PATTERN = $5000                 ; the sprite's pattern

        .zeropage
halves:     .res 4
buttons:    .res 1
slow:       .res 1
delta:      .res 1
pos_x:      .res 2
pos_y:      .res 2

        .code
reset:
        card_start
        lda #$05
        sta IRQ_MASK
        stz TIMER_CONTROL
        stz slow
        lda #<SPRITE_LEFT
        sta pos_x
        lda #>SPRITE_LEFT
        sta pos_x+1
        lda #<SPRITE_TOP
        sta pos_y
        lda #>SPRITE_TOP
        sta pos_y+1
        jsr cells_init
        ; the sprite's pattern: 16 x 16 pixels of colour 1
        st0 #VDC_MAWR
        st1 #<PATTERN
        st2 #>PATTERN
        st0 #VDC_VWR
        ldx #16
@plane0: st1 #$FF
        st2 #$FF
        dex
        bne @plane0
        ldx #48
@planes: st1 #$00
        st2 #$00
        dex
        bne @planes
        jsr write_sprite
        ; sprite palette 0, colour 1: yellow
        lda #$01
        sta VCE_ADDR_LO
        lda #$01
        sta VCE_ADDR_HI
        lda #$F8
        sta VCE_DATA_LO
        lda #$01
        sta VCE_DATA_HI
        ; the table copied in at every vertical blank
        st0 #VDC_DCR
        st1 #$10
        st2 #$00
        st0 #VDC_DVSSR
        st1 #<SATB
        st2 #>SATB
        st0 #VDC_CR
        st1 #$C8                    ; background and sprites, vertical-blank interrupt
        st2 #$00
        cli
@idle:  bra @idle

; The sprite's entry, the first of the table; the others stay at zero,
; off the screen.
write_sprite:
        st0 #VDC_MAWR
        st1 #<SATB
        st2 #>SATB
        st0 #VDC_VWR
        lda pos_y
        sta a:VDC_DATA_LO
        lda pos_y+1
        sta a:VDC_DATA_HI
        lda pos_x
        sta a:VDC_DATA_LO
        lda pos_x+1
        sta a:VDC_DATA_HI
        st1 #<(PATTERN >> 5)
        st2 #>(PATTERN >> 5)
        st1 #$80                    ; in front of the background, palette 0
        st2 #$00
        rts

; Longer than the mouse waits: about 6000 cycles.
wait_too_long:
        ldy #4
@outer: clx
@inner: dex
        bne @inner
        dey
        bne @outer
        rts

; pos (at X: pos_x or pos_y) less the signed delta.
move_by_delta:
        sec
        lda <0,x
        sbc delta
        sta <0,x
        lda <1,x
        sbc #0
        bit delta
        bpl @positive
        clc                         ; a negative delta adds 256 back
        adc #1
@positive:
        sta <1,x
        rts

vdc_interrupt:
        pha
        phx
        phy
        lda a:VDC_AR
        clx
@scan:  phx
        clear_pulse
        lda slow
        beq @quick
        jsr wait_too_long
@quick: settle
        plx
        lda JOYPAD
        and #$0F
        sta halves,x
        stz JOYPAD
        settle
        lda JOYPAD
        and #$0F
        sta buttons
        inx
        cpx #4
        bne @scan

        lda slow
        lsr a
        lda #5
        jsr set_cell
        lda halves
        asl a
        asl a
        asl a
        asl a
        ora halves+1
        sta delta
        ldx #pos_x
        jsr move_by_delta
        lda halves+2
        asl a
        asl a
        asl a
        asl a
        ora halves+3
        sta delta
        ldx #pos_y
        jsr move_by_delta
        jsr write_sprite

        lda buttons
        eor #$0F
        ldx #1
        ldy #4
        jsr show_bits
        lda buttons                 ; II held: the next read is a slow one
        and #$02
        eor #$02
        lsr a
        sta slow
        ply
        plx
        pla
        rti

no_interrupt:
        rti

        .segment "VECTORS"
        .word no_interrupt
        .word vdc_interrupt
        .word no_interrupt
        .word no_interrupt
        .word reset
