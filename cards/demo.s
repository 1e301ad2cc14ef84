; The demo card built into Marovane: a background banner scrolling across
; the screen, a ball moved with the pad, a tone while button I is held, and
; a count of the runs kept in backup RAM and shown in large digits.
;
; Memory: the I/O page at $0000 (MPR0), work RAM at $2000 (MPR1), backup
; RAM (bank $F7) at $4000 (MPR2), this bank at $E000 (MPR7).
; Video memory: background map at $0000 (32 x 32), font tiles from $1000,
; the stripe tile at $1800, large glyph sprites from $4000, the ball at
; $5000, the sprite table at $7F00.

        .include "hardware.inc"

BACKUP      = $4000
; The count lives near the end of the 8 KB bank, beyond the 2 KB that
; games' own save files use, behind a signature of its own.
SIGNATURE   = BACKUP + $1FF0
RUN_COUNT   = BACKUP + $1FF4        ; four BCD digits, low byte first

FONT_TILES  = $1000                 ; tile $100 + (character - 32)
STRIPE_TILE = $1800                 ; tile $180
GLYPH_SPRITES = $4000               ; pattern $100 + (character - 32)
BALL_SPRITE = $5000                 ; pattern $140
SATB        = $7F00

BALL_START_X = 120
BALL_START_Y = 112
COUNTER_Y   = 192                   ; picture line of the "RUN 0001" row

        .segment "ZEROPAGE"
vsync:      .res 1
scroll:     .res 2
ball_x:     .res 1
ball_y:     .res 1
pad:        .res 1
tone_on:    .res 1
src:        .res 2
count:      .res 1
glyphs:     .res 1
bits:       .res 1
wide:       .res 2
word:       .res 2
column:     .res 1

        .segment "CODE"

.macro  vram_write_at addr
        st0 #VDC_MAWR
        st1 #<(addr)
        st2 #>(addr)
        st0 #VDC_VWR
.endmacro

reset:
        card_start
        lda #BANK_BACKUP
        tam #$04
        lda #$05                    ; only the display controller may interrupt
        sta IRQ_MASK
        stz TIMER_CONTROL

        ldx #0
@zero:  stz $00,x
        inx
        bne @zero

        ; display controller
        load_vdc_registers vdc_setup, vdc_setup_end

        ; colours
        stz VCE_CR
        ldx #0
@vce:   lda colours,x
        sta VCE_ADDR_LO
        lda colours+1,x
        sta VCE_ADDR_HI
        lda colours+2,x
        sta VCE_DATA_LO
        lda colours+3,x
        sta VCE_DATA_HI
        inx
        inx
        inx
        inx
        cpx #colours_end - colours
        bne @vce

        jsr load_font_tiles
        jsr load_stripe_tile
        jsr load_glyph_sprites
        jsr load_ball
        jsr fill_map
        jsr clear_satb
        jsr count_this_run
        jsr write_counter_sprites
        jsr setup_sound

        lda #BALL_START_X
        sta ball_x
        lda #BALL_START_Y
        sta ball_y
        jsr write_ball_sprite

        ; background and sprites on, interrupt at vertical blank
        st0 #VDC_CR
        st1 #$C8
        st2 #$00
        cli

main:
        lda vsync
        beq main
        stz vsync
        inc scroll
        bne @scrolled
        inc scroll+1
@scrolled:
        st0 #VDC_BXR
        lda scroll
        sta a:VDC_DATA_LO
        lda scroll+1
        and #$03
        sta a:VDC_DATA_HI
        jsr read_pad
        jsr move_ball
        jsr write_ball_sprite
        jsr update_tone
        bra main

; Pad 1 into pad, active high: I, II, Select, Run, Up, Right, Down, Left.
read_pad:
        read_pad_1
        sta pad
        rts

move_ball:
        lda pad
        and #$10
        beq @not_up
        lda ball_y
        cmp #18
        bcc @not_up
        dec ball_y
        dec ball_y
@not_up:
        lda pad
        and #$40
        beq @not_down
        lda ball_y
        cmp #207
        bcs @not_down
        inc ball_y
        inc ball_y
@not_down:
        lda pad
        and #$80
        beq @not_left
        lda ball_x
        cmp #2
        bcc @not_left
        dec ball_x
        dec ball_x
@not_left:
        lda pad
        and #$20
        beq @done
        lda ball_x
        cmp #239
        bcs @done
        inc ball_x
        inc ball_x
@done:  rts

; Sprite 0: the ball, in front of the background, palette 0.
write_ball_sprite:
        vram_write_at SATB
        clc
        lda ball_y
        adc #64
        sta a:VDC_DATA_LO
        lda #0
        adc #0
        sta a:VDC_DATA_HI
        clc
        lda ball_x
        adc #32
        sta a:VDC_DATA_LO
        lda #0
        adc #0
        sta a:VDC_DATA_HI
        st1 #<(BALL_SPRITE >> 5)
        st2 #>(BALL_SPRITE >> 5)
        st1 #$80
        st2 #$00
        rts

; Channel 0 plays a square wave while button I is held.
setup_sound:
        lda #$FF
        sta PSG_MAIN
        stz PSG_SELECT
        stz PSG_CONTROL
        ldx #0
@wave:  lda #$1F
        cpx #16
        bcc @high
        lda #$00
@high:  sta PSG_WAVE
        inx
        cpx #32
        bne @wave
        lda #$FE
        sta PSG_FREQ_LO
        stz PSG_FREQ_HI
        lda #$FF
        sta PSG_BALANCE
        rts

update_tone:
        lda pad
        and #$01
        cmp tone_on
        beq @same
        sta tone_on
        stz PSG_SELECT
        lda tone_on
        beq @off
        lda #$9F                    ; on, full volume
        sta PSG_CONTROL
        rts
@off:   stz PSG_CONTROL
@same:  rts

; One more run in the backup RAM count (set up on first use).
count_this_run:
        ldx #3
@check: lda SIGNATURE,x
        cmp signature,x
        bne @fresh
        dex
        bpl @check
        bra @add
@fresh: ldx #3
@sign:  lda signature,x
        sta SIGNATURE,x
        dex
        bpl @sign
        stz RUN_COUNT
        stz RUN_COUNT+1
@add:   sed
        clc
        lda RUN_COUNT
        adc #1
        sta RUN_COUNT
        lda RUN_COUNT+1
        adc #0
        sta RUN_COUNT+1
        cld
        rts

; Sprites 1-7: "RUN" and the four digits of the count, in large glyphs.
write_counter_sprites:
        vram_write_at SATB + 4
        lda #64
        sta column
        lda #'R'
        jsr counter_sprite
        lda #'U'
        jsr counter_sprite
        lda #'N'
        jsr counter_sprite
        lda column
        clc
        adc #16
        sta column
        lda RUN_COUNT+1
        lsr a
        lsr a
        lsr a
        lsr a
        jsr digit_sprite
        lda RUN_COUNT+1
        and #$0F
        jsr digit_sprite
        lda RUN_COUNT
        lsr a
        lsr a
        lsr a
        lsr a
        jsr digit_sprite
        lda RUN_COUNT
        and #$0F
        jsr digit_sprite
        rts

digit_sprite:
        clc
        adc #'0'
; A = character; writes one sprite entry at the next table slot and moves
; column on by 16.
counter_sprite:
        sec
        sbc #32
        sta word
        st1 #<(COUNTER_Y + 64)
        st2 #>(COUNTER_Y + 64)
        clc
        lda column
        adc #32
        sta a:VDC_DATA_LO
        lda #0
        adc #0
        sta a:VDC_DATA_HI
        ; pattern address >> 5 = (GLYPH_SPRITES >> 5) + 2 x glyph
        lda word
        asl a
        sta a:VDC_DATA_LO
        lda #>(GLYPH_SPRITES >> 5)
        adc #0
        sta a:VDC_DATA_HI
        st1 #$81                    ; in front, palette 1
        st2 #$00
        clc
        lda column
        adc #16
        sta column
        rts

clear_satb:
        vram_write_at SATB
        ldx #0
@clear: st1 #0
        st2 #0
        st1 #0
        st2 #0
        inx
        bne @clear
        rts

; Font tiles: plane 0 from the font, other planes empty (colour 1).
load_font_tiles:
        vram_write_at FONT_TILES
        lda #<font
        sta src
        lda #>font
        sta src+1
        lda #64
        sta glyphs
@glyph: cly
@row:   lda (src),y
        sta a:VDC_DATA_LO
        st2 #0
        iny
        cpy #8
        bne @row
        ldx #8
@upper: st1 #0
        st2 #0
        dex
        bne @upper
        clc
        lda src
        adc #8
        sta src
        bcc @next
        inc src+1
@next:  dec glyphs
        bne @glyph
        rts

; The stripe: a checker in colour 2 (plane 1).
load_stripe_tile:
        vram_write_at STRIPE_TILE
        ldx #0
@row:   st1 #0
        lda stripe,x
        sta a:VDC_DATA_HI
        inx
        cpx #8
        bne @row
        ldx #8
@upper: st1 #0
        st2 #0
        dex
        bne @upper
        rts

; Each font glyph doubled into a 16 x 16 sprite pattern (plane 0).
load_glyph_sprites:
        vram_write_at GLYPH_SPRITES
        lda #<font
        sta src
        lda #>font
        sta src+1
        lda #64
        sta glyphs
@glyph: cly
@row:   lda (src),y
        jsr double_bits
        lda wide
        sta a:VDC_DATA_LO
        lda wide+1
        sta a:VDC_DATA_HI
        lda wide
        sta a:VDC_DATA_LO
        lda wide+1
        sta a:VDC_DATA_HI
        iny
        cpy #8
        bne @row
        ldx #48
@upper: st1 #0
        st2 #0
        dex
        bne @upper
        clc
        lda src
        adc #8
        sta src
        bcc @next
        inc src+1
@next:  dec glyphs
        bne @glyph
        rts

; A = eight pixels; wide = the same pixels each twice, leftmost in bit 15.
double_bits:
        sta bits
        ldx #8
@bit:   asl bits
        php
        rol wide
        rol wide+1
        plp
        rol wide
        rol wide+1
        dex
        bne @bit
        rts

load_ball:
        vram_write_at BALL_SPRITE
        ldx #0
@row:   lda ball,x
        sta a:VDC_DATA_LO
        lda ball+1,x
        sta a:VDC_DATA_HI
        inx
        inx
        cpx #32
        bne @row
        ldx #48
@upper: st1 #0
        st2 #0
        dex
        bne @upper
        rts

; The background map: blank, two stripes and three lines of text.
fill_map:
        vram_write_at 0
        ldx #0
        ldy #4
@blank: st1 #$00                    ; font tile of ' ', palette 0
        st2 #$01
        inx
        bne @blank
        dey
        bne @blank
        lda #6
        jsr stripe_row
        lda #22
        jsr stripe_row
        lda #<text_title
        ldx #>text_title
        ldy #9
        jsr text_line
        lda #<text_pad
        ldx #>text_pad
        ldy #12
        jsr text_line
        lda #<text_saved
        ldx #>text_saved
        ldy #15
        jsr text_line
        rts

; A = map row: all 32 entries the stripe tile.
stripe_row:
        jsr map_row_address
        ldx #32
@tile:  st1 #$80
        st2 #$01
        dex
        bne @tile
        rts

; A/X = text (zero-terminated), Y = map row; the text starts in column 3.
text_line:
        sta src
        stx src+1
        tya
        jsr map_row_address
        ; the row address + 3
        st0 #VDC_MAWR
        clc
        lda word
        adc #3
        sta a:VDC_DATA_LO
        lda word+1
        adc #0
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        cly
@char:  lda (src),y
        beq @end
        sec
        sbc #32
        sta a:VDC_DATA_LO
        st2 #$01
        iny
        bra @char
@end:   rts

; A = map row: sets the write address to row x 32 (also left in word).
map_row_address:
        sta word
        stz word+1
        ldx #5
@shift: asl word
        rol word+1
        dex
        bne @shift
        st0 #VDC_MAWR
        lda word
        sta a:VDC_DATA_LO
        lda word+1
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        rts

vdc_interrupt:
        pha
        lda a:VDC_AR                ; reading the status acknowledges it
        inc vsync
        pla
        rti

no_interrupt:
        rti

        .segment "RODATA"

vdc_setup:
        .byte VDC_CR,    $00, $00
        .byte VDC_MWR,   $00, $00   ; 32 x 32 map
        .byte VDC_HSR,   $02, $02
        .byte VDC_HDR,   $1F, $04   ; 256 pixels wide
        .byte VDC_VSR,   $02, $0F
        .byte VDC_VDW,   $EF, $00   ; 240 lines
        .byte VDC_VCR,   $03, $00
        .byte VDC_BXR,   $00, $00
        .byte VDC_BYR,   $00, $00
        .byte VDC_DCR,   $10, $00   ; copy the sprite table at every vertical blank
        .byte VDC_DVSSR, <SATB, >SATB
vdc_setup_end:

; Colour number (low, high) and 9-bit colour GGGRRRBBB (low, high).
colours:
        .byte $00, $00, $05, $00    ; background colour: dark blue
        .byte $01, $00, $FF, $01    ; text: white
        .byte $02, $00, $C3, $00    ; stripe: dark cyan
        .byte $01, $01, $F8, $01    ; sprite palette 0, colour 1: yellow (the ball)
        .byte $11, $01, $C0, $01    ; sprite palette 1, colour 1: green (the count)
colours_end:

signature:
        .byte "MRVN"

text_title:
        .byte "MAROVANE DEMO CARD", 0
text_pad:
        .byte "PAD MOVES THE BALL", 0
text_saved:
        .byte "I PLAYS A TONE", 0

stripe:
        .byte $CC, $CC, $33, $33, $CC, $CC, $33, $33

ball:
        .word $07E0, $1FF8, $3FFC, $7FFE, $7FFE, $FFFF, $FFFF, $FFFF
        .word $FFFF, $FFFF, $FFFF, $7FFE, $7FFE, $3FFC, $1FF8, $07E0

        .include "font.inc"

        .segment "VECTORS"
        .word no_interrupt          ; IRQ2 / BRK
        .word vdc_interrupt         ; IRQ1: display controller
        .word no_interrupt          ; timer
        .word no_interrupt          ; NMI
        .word reset
