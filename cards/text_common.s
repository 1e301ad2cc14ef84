; The routines and tables of text.inc: a card includes this in its CODE
; segment.

; Font, colours and a blank 32 x 32 map; leaves the display controller's
; register select on VWR.
text_init:
        st0 #VDC_MWR
        st1 #$00
        st2 #$00
        stz a:VCE_ADDR_LO
        stz a:VCE_ADDR_HI
        lda #<$0003             ; colour 0: dark blue
        sta a:VCE_DATA_LO
        lda #>$0003
        sta a:VCE_DATA_HI
        lda #<$01FF             ; colour 1: white
        sta a:VCE_DATA_LO
        lda #>$01FF
        sta a:VCE_DATA_HI

        st0 #VDC_MAWR
        st1 #$00
        st2 #$10
        st0 #VDC_VWR
        lda #<font
        sta text_ptr
        lda #>font
        sta text_ptr + 1
        ldx #64
@glyph: cly
@row:   lda (text_ptr), y       ; plane 0 from the font, plane 1 empty
        sta a:VDC_DATA_LO
        st2 #0
        iny
        cpy #8
        bne @row
        ldy #8
@upper: st1 #0
        st2 #0
        dey
        bne @upper
        clc
        lda text_ptr
        adc #8
        sta text_ptr
        bcc @next
        inc text_ptr + 1
@next:  dex
        bne @glyph

        st0 #VDC_MAWR
        st1 #$00
        st2 #$00
        st0 #VDC_VWR
        ldy #4
@page:  ldx #0
@clear: st1 #$00                ; tile $100: the space
        st2 #$01
        dex
        bne @clear
        dey
        bne @page
        rts

; Writes the string at text_ptr.
text_write:
        cly
@char:  lda (text_ptr), y
        beq @done
        sec
        sbc #32
        sta a:VDC_DATA_LO
        st2 #$01
        iny
        bra @char
@done:  rts

; Writes text_num in decimal, five places, leading zeros as spaces.
text_number:
        stz text_lead
        ldx #0
@place: cly                     ; the digit at this place
@sub:   lda text_num
        sec
        sbc text_powers, x
        pha
        lda text_num + 1
        sbc text_powers + 1, x
        bcc @put
        sta text_num + 1
        pla
        sta text_num
        iny
        bra @sub
@put:   pla
        tya
        ora text_lead           ; a digit, or a zero after one
        bne @show
        cpx #8                  ; the units place shows its zero
        beq @show
        st1 #$00
        bra @out
@show:  lda #1
        sta text_lead
        tya
        clc
        adc #'0' - 32
        sta a:VDC_DATA_LO
@out:   st2 #$01
        inx
        inx
        cpx #10
        bne @place
        rts

text_powers:
        .word 10000, 1000, 100, 10, 1

; The display modes the cards measure in: 256, 352 and 512 pixels across
; (the 5.37, 7.16 and 10.74 MHz dot clocks) by 222 or 224 lines. Each entry
; is the colour encoder's control byte, then HSR, HDR, VSR, VDW, VCR and
; MWR as words. Frames of 263 lines throughout.
MODE_SIZE = 13
mode_table:
        .byte $04
        .word $0202, $041F, $1702, $00DD, $000D, $0000   ; 256 x 222
        .byte $04
        .word $0202, $041F, $1702, $00DF, $000C, $0000   ; 256 x 224
        .byte $05
        .word $0303, $062B, $1702, $00DD, $000D, $0000   ; 352 x 222
        .byte $05
        .word $0303, $062B, $1702, $00DF, $000C, $0000   ; 352 x 224
        .byte $06
        .word $0B02, $043F, $1702, $00DD, $000D, $000A   ; 512 x 222
        .byte $06
        .word $0B02, $043F, $1702, $00DF, $000C, $000A   ; 512 x 224

; Sets the mode numbered A (0-5, in the table's order). Leaves the register
; select on MWR.
set_mode:
        tax
        beq @found
        cla
@times: clc
        adc #MODE_SIZE
        dex
        bne @times
@found: tax
        lda mode_table, x
        sta a:VCE_CR
        ldy #VDC_HSR
@reg:   inx
        sty a:VDC_AR
        lda mode_table, x
        sta a:VDC_DATA_LO
        inx
        lda mode_table, x
        sta a:VDC_DATA_HI
        iny
        cpy #VDC_VCR + 1
        bne @reg
        inx
        st0 #VDC_MWR
        lda mode_table, x
        sta a:VDC_DATA_LO
        inx
        lda mode_table, x
        sta a:VDC_DATA_HI
        rts

        .include "font.inc"
