; A screen of cells for the controller cards: 256 x 240 pixels of a dark
; blue background, with up to fifteen cells of 16 x 16 pixels, each dark or
; lit, that show what the card has read. Cell k (1-15) is tile $100 in
; background sub-palette k, so one colour write lights it: two rows of
; eight, cell k at tile column ((k - 1) mod 8) * 4 + 1 and tile row
; ((k - 1) / 8) * 4 + 2.

        .include "hardware.inc"

CELL_LIT  = $01FF       ; white
CELL_DARK = $0092       ; grey
CELL_BACKGROUND = $0003 ; dark blue

        .zeropage
cell_bits:  .res 1
cell_base:  .res 1
cell_pal:   .res 1

        .code

; The display set up with every cell dark; the display itself stays off
; until the card turns it on.
cells_init:
        load_vdc_registers cells_vdc, cells_vdc_end
        stz VCE_CR
        st0 #VDC_MAWR
        st1 #$00
        st2 #$00
        st0 #VDC_VWR
        cly
@row:   clx
@column:
        stz cell_pal
        tya
        and #$FE
        cmp #2
        bne @second
        lda #1
        bra @band
@second:
        cmp #6
        bne @put
        lda #9
@band:  sta cell_base
        txa
        and #3
        beq @put
        cmp #3
        beq @put
        txa
        lsr a
        lsr a
        clc
        adc cell_base
        cmp #16
        bcs @put
        sta cell_pal
@put:   lda cell_pal
        asl a
        asl a
        asl a
        asl a
        ora #$01                    ; tile $100
        stz a:VDC_DATA_LO
        sta a:VDC_DATA_HI
        inx
        cpx #32
        bne @column
        iny
        cpy #32
        bne @row
        ; tile $100: every pixel colour 1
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
        ; the background, then every cell dark
        lda #$01
        sta VCE_ADDR_LO
        stz VCE_ADDR_HI
        lda #<CELL_BACKGROUND
        sta VCE_DATA_LO
        lda #>CELL_BACKGROUND
        sta VCE_DATA_HI
        ldx #1
@dark:  txa
        clc
        jsr set_cell
        inx
        cpx #16
        bne @dark
        rts

; Cell A lit when the carry is set, dark when it is clear. Keeps X and Y.
set_cell:
        php
        asl a
        asl a
        asl a
        asl a
        ora #$01
        sta VCE_ADDR_LO
        stz VCE_ADDR_HI
        plp
        bcc @dark
        lda #<CELL_LIT
        sta VCE_DATA_LO
        lda #>CELL_LIT
        sta VCE_DATA_HI
        rts
@dark:  lda #<CELL_DARK
        sta VCE_DATA_LO
        lda #>CELL_DARK
        sta VCE_DATA_HI
        rts

; Cells X to X + Y - 1 lit for the bits of A that are set, bit 0 first.
show_bits:
        sta cell_bits
@next:  lsr cell_bits
        txa
        jsr set_cell
        inx
        dey
        bne @next
        rts

; A CLR pulse with SEL high, as games begin a scan.
.macro clear_pulse
        lda #$01
        sta JOYPAD
        lda #$03
        sta JOYPAD
        lda #$01
        sta JOYPAD
.endmacro

; The time a pad is given to answer after SEL changes.
.macro settle
        pha
        pla
        nop
.endmacro

        .rodata
cells_vdc:
        .byte VDC_MWR,   $00, $00   ; 32 x 32 map
        .byte VDC_HSR,   $02, $02
        .byte VDC_HDR,   $1F, $04   ; 256 pixels wide
        .byte VDC_VSR,   $02, $0F
        .byte VDC_VDW,   $EF, $00   ; 240 lines
        .byte VDC_VCR,   $03, $00
cells_vdc_end:
