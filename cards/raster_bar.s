; A raster bar made of colour writes across the line: from the raster
; request of row 32, LINES lines of eight writes of colour 0 (the colour the
; blank background shows) each, STEP cycles apart, in a loop of exactly
; 455 + DRIFT cycles a line with interrupts off. Each row shows eight bands
; of colour split where the beam was when each write landed, and the splits
; move DRIFT cycles to the right from one row to the next: a stair.
; 256 dots across (5.37 MHz) for FRAMES frames, then 352 (7.16 MHz), round
; and round; the label says which.
;
; The writes are of the colour's low byte only (STA to VCE_DATA_LO), which
; leaves the colour address where it is. Colour 1 is the label's white.
;
; RAM: $2300 the width shown (0: 256, 1: 352), $2301 the frames left in it.
.include "hardware.inc"
.include "text.inc"

WIDTH    = $2300
LEFT     = $2301

FIRST_ROW = 32
LINES    = 40
FRAMES   = 32
STEP     = 19                   ; cycles from one write to the next
DRIFT    = 2                    ; cycles the line's loop takes over 455

.zeropage
status:   .res 1

.code
reset:  card_start
        lda #$07
        sta a:IRQ_MASK
        st0 #VDC_CR
        st1 #$00
        st2 #$00
        jsr text_init
        stz WIDTH
        jsr configure
        st0 #VDC_RCR
        st1 #<($40 + FIRST_ROW)
        st2 #>($40 + FIRST_ROW)
        st0 #VDC_CR             ; background, raster and vertical-blank interrupts
        st1 #$8C
        st2 #$00
        lda #$05
        sta a:IRQ_MASK
        cli
main:   bra main

irq1:   pha
        phx
        lda a:VDC_AR            ; the status, acknowledged
        sta status
        bbs2 status, bar
        bbr5 status, done
        dec LEFT                ; vertical blank: the next width in time
        bne done
        lda WIDTH
        eor #1
        sta WIDTH
        jsr configure
done:   plx
        pla
        rti

; One of the eight: STEP cycles, the write ending 7 into them.
.macro bar_write colour
        lda #colour             ; 2
        sta a:VCE_DATA_LO       ; 5: the write
        .res (STEP - 7) / 2, $EA
.endmacro
.assert (STEP - 7) .mod 2 = 0, error, "STEP - 7 must be even"
.assert (455 + DRIFT - 8 * STEP - 13) .mod 2 = 0, error, "the line's padding must be even"

; Eight writes a line, STEP cycles apart, and then what makes the line
; 455 + DRIFT cycles long. The colours' low bytes (GGRRRBBB, green's top
; bit 0): black, red, blue, green, magenta, yellow, cyan, white.
bar:    ldx #LINES
        .res 64, $EA            ; into the next line's display
@line:  bar_write $00
        bar_write $38
        bar_write $07
        bar_write $C0
        bar_write $3F
        bar_write $F8
        bar_write $C7
        bar_write $FF
        ; 8 x STEP so far; the rest of the line, the loop's 13 included.
        .res (455 + DRIFT - 8 * STEP - 13) / 2, $EA
        lda $2200               ; 5
        dex                     ; 2
        beq @end                ; 2 not taken
        jmp @line               ; 4
@end:   lda #$03                ; colour 0 back to the label's dark blue
        sta a:VCE_DATA_LO
        jmp done

; The width in WIDTH: its mode, its label, FRAMES frames of it, colour 0
; pointing at the colour table's first entry.
configure:
        lda #FRAMES
        sta LEFT
        lda WIDTH               ; 256 x 224 or 352 x 224: modes 1 and 3
        asl a
        inc a
        jsr set_mode
        text_at 2, 1
        lda WIDTH
        bne @wide
        text_string narrow_text
        bra @colour
@wide:  text_string wide_text
@colour:
        stz a:VCE_ADDR_LO
        stz a:VCE_ADDR_HI
        rts

no_irq: rti

narrow_text: .asciiz "RASTER BAR 256 DOTS"
wide_text:   .asciiz "RASTER BAR 352 DOTS"

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
