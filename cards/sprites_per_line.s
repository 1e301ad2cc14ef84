; Crowds of sprites on two lines, as a test program on the console puts
; them, in each width and access width of the measured table: how many
; show is read from the picture, and the card counts the overflow
; interrupts each frame brings.
;
; Row 40: entries 0-19, 16 x 16 with their left 8 pixels opaque, 11 pixels
; apart, so each one that shows is a run of its own: as many show as the
; line has columns for, and every one of the sprite's 16 lines overflows.
; Row 100: entries 56-63 alone, too few to overflow: those below the last
; entry searched show. The last mode has 16 sprites on row 40 at 256
; pixels, one clock an access: all show, and none overflows.
;
; Each mode is set just after a vertical blank, left 3 frames to settle
; and held 2 more, during which $2440 holds its number + 1 (0 otherwise).
;
; RAM: $2400 + n the overflow interrupts of mode n's last frame, $2441 1
; once every mode is done. The card stays in mode 3 then (256 pixels at
; 5.37 MHz, 16 of the 20 on row 40 shown), for a person to look at.
.include "hardware.inc"
.include "text.inc"

OVERFLOWS = $2400
STEADY    = $2440
DONE      = $2441

SETTLE    = 3
HOLD      = 2
ROW_A     = 40
ROW_B     = 100
SAT       = $7F00               ; the sprite table in VRAM
PATTERN   = $100                ; at VRAM $4000

.zeropage
status:   .res 1
frames:   .res 1                ; vertical blanks so far
count:    .res 1                ; overflow interrupts this frame
last:     .res 1                ; and in the frame before
mode:     .res 1
entry:    .res 1                ; mode * MODE_BYTES
tens:     .res 1

.code
reset:  card_start
        lda #$07
        sta a:IRQ_MASK
        st0 #VDC_CR
        st1 #$00
        st2 #$00
        stz DONE
        stz STEADY
        stz frames
        stz count
        jsr text_init
        load_vdc_registers display, display_end

        stz a:VCE_ADDR_LO       ; sprite colour 1 of sub-palette 0: green
        lda #$01
        sta a:VCE_ADDR_HI
        stz a:VCE_DATA_LO
        stz a:VCE_DATA_HI
        lda #<$01C0
        sta a:VCE_DATA_LO
        lda #>$01C0
        sta a:VCE_DATA_HI

        st0 #VDC_MAWR           ; the pattern: plane 0 on the left half
        st1 #<(PATTERN * 64)
        st2 #>(PATTERN * 64)
        st0 #VDC_VWR
        ldx #16
@plane: st1 #$00
        st2 #$FF
        dex
        bne @plane
        ldx #48
@rest:  st1 #$00
        st2 #$00
        dex
        bne @rest

        st0 #VDC_MAWR           ; the table: every entry off the lines
        st1 #<SAT
        st2 #>SAT
        st0 #VDC_VWR
        ldx #0
@entry: cpx #20
        bcc @row_a
        cpx #56
        bcs @row_b
        st1 #0                  ; line -64
        st2 #0
        st1 #0
        st2 #0
        bra @shape
@row_a: st1 #<(64 + ROW_A)
        st2 #>(64 + ROW_A)
        txa
        bra @x
@row_b: st1 #<(64 + ROW_B)
        st2 #>(64 + ROW_B)
        txa
        sec
        sbc #56
@x:     jsr eleven              ; x = 32 + 4 + 11 k
        clc
        adc #36
        sta a:VDC_DATA_LO
        cla
        adc tens
        sta a:VDC_DATA_HI
@shape: st1 #<(PATTERN * 2)
        st2 #>(PATTERN * 2)
        st1 #$80                ; in front, sub-palette 0, 16 x 16
        st2 #$00
        inx
        cpx #64
        bne @entry

        st0 #VDC_DVSSR          ; copied at every vertical blank
        st1 #<SAT
        st2 #>SAT
        st0 #VDC_DCR
        st1 #$10
        st2 #$00

        text_at 2, 2
        text_string title
        text_at 2, 16
        text_string caption

        st0 #VDC_CR             ; background, sprites, vertical-blank and
        st1 #$CA                ; overflow interrupts
        st2 #$00
        lda #$05
        sta a:IRQ_MASK
        cli

        stz mode
        stz entry
@mode:  jsr set_table_mode
        lda #SETTLE
        jsr wait_frames
        lda mode
        inc a
        sta STEADY
        lda #HOLD
        jsr wait_frames
        stz STEADY
        ldx mode
        lda last
        sta OVERFLOWS, x
        jsr show_figure
        clc
        lda entry
        adc #MODE_BYTES
        sta entry
        inc mode
        lda mode
        cmp #MODES
        bne @mode
        lda #1
        sta DONE
        lda #3 * MODE_BYTES     ; then 256 pixels, 20 sprites on row 40
        sta entry
        jsr set_table_mode
@idle:  bra @idle

; A * 11 into A (low) and tens (high).
eleven: stz tens
        sta status
        asl a
        rol tens
        asl a
        rol tens
        asl a
        rol tens                ; * 8
        clc
        adc status
        bcc @x9
        inc tens
@x9:    clc
        adc status
        bcc @x10
        inc tens
@x10:   clc
        adc status
        bcc @done
        inc tens
@done:  rts

; Waits for A more vertical blanks.
wait_frames:
        clc
        adc frames
@wait:  cmp frames
        bne @wait
        rts

; The mode at entry: the dot clock, HSR, HDR and MWR, and 16 or 20
; sprites on row 40.
set_table_mode:
        ldx entry
        lda modes, x
        sta a:VCE_CR
        st0 #VDC_HSR
        st1 #$02
        lda modes + 1, x
        sta a:VDC_DATA_HI
        st0 #VDC_HDR
        lda modes + 2, x
        sta a:VDC_DATA_LO
        st2 #$04
        st0 #VDC_MWR
        lda modes + 3, x
        sta a:VDC_DATA_LO
        st2 #$00
        ldy #16 * 4             ; entries 16-19 on row 40 or off it
@four:  st0 #VDC_MAWR
        sty a:VDC_DATA_LO       ; SAT's low byte is 0
        st2 #>SAT
        st0 #VDC_VWR
        lda modes + 4, x
        sta a:VDC_DATA_LO
        st2 #$00
        tya
        clc
        adc #4
        tay
        cpy #20 * 4
        bne @four
        rts

; Mode n's count at column 2 + 3 (n mod 10), row 18 + n / 10, in two digits.
show_figure:
        lda mode
        ldy #18
@row:   cmp #10
        bcc @col
        sbc #10
        iny
        bra @row
@col:   sta tens                ; 3 * column + 2
        asl a
        adc tens
        adc #2
        st0 #VDC_MAWR
        sta status
        tya                     ; row * 32 + column
        stz tens
        ldx #5
@by32:  asl a
        rol tens
        dex
        bne @by32
        clc
        adc status
        sta a:VDC_DATA_LO
        lda tens
        adc #0
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        lda last
        ldx #'0' - 32
@tens:  cmp #10
        bcc @units
        sbc #10
        inx
        bra @tens
@units: stx a:VDC_DATA_LO
        st2 #$01
        clc
        adc #'0' - 32
        sta a:VDC_DATA_LO
        st2 #$01
        rts

irq1:   pha
        lda a:VDC_AR            ; the status, acknowledged
        sta status
        bbr1 status, @blank
        inc count
@blank: bbr5 status, @done
        lda count
        sta last
        stz count
        inc frames
@done:  pla
        rti

no_irq: rti

; 224 lines, as text_common.s's modes have them.
display:
        .byte VDC_VSR, $02, $17
        .byte VDC_VDW, $DF, $00
        .byte VDC_VCR, $0C, $00
display_end:

; The measured table's rows: the dot clock, HDS, HDW, MWR, then the lines
; of the entries on row 40 (16-19 on it, or off the picture).
MODE_BYTES = 5
modes:
        .byte 0, $02, $1C, $00, 64 + ROW_A
        .byte 0, $02, $1D, $00, 64 + ROW_A
        .byte 0, $02, $1E, $00, 64 + ROW_A
        .byte 0, $02, $1F, $00, 64 + ROW_A
        .byte 0, $02, $20, $00, 64 + ROW_A
        .byte 0, $02, $21, $00, 64 + ROW_A
        .byte 1, $07, $1C, $00, 64 + ROW_A
        .byte 1, $07, $1D, $00, 64 + ROW_A
        .byte 1, $07, $1E, $00, 64 + ROW_A
        .byte 1, $07, $1F, $00, 64 + ROW_A
        .byte 1, $06, $25, $00, 64 + ROW_A
        .byte 1, $03, $2B, $00, 64 + ROW_A
        .byte 1, $03, $2C, $00, 64 + ROW_A
        .byte 1, $03, $2D, $00, 64 + ROW_A
        .byte 1, $03, $2E, $00, 64 + ROW_A
        .byte 1, $03, $2F, $00, 64 + ROW_A
        .byte 1, $07, $1C, $0A, 64 + ROW_A
        .byte 1, $07, $1D, $0A, 64 + ROW_A
        .byte 1, $07, $1E, $0A, 64 + ROW_A
        .byte 1, $07, $1F, $0A, 64 + ROW_A
        .byte 1, $06, $25, $0A, 64 + ROW_A
        .byte 1, $05, $26, $0A, 64 + ROW_A
        .byte 1, $05, $27, $0A, 64 + ROW_A
        .byte 1, $04, $28, $0A, 64 + ROW_A
        .byte 1, $04, $29, $0A, 64 + ROW_A
        .byte 1, $03, $2A, $0A, 64 + ROW_A
        .byte 1, $03, $2B, $0A, 64 + ROW_A
        .byte 2, $17, $1C, $0A, 64 + ROW_A
        .byte 2, $17, $1D, $0A, 64 + ROW_A
        .byte 2, $17, $1E, $0A, 64 + ROW_A
        .byte 2, $17, $1F, $0A, 64 + ROW_A
        .byte 2, $0B, $3B, $0A, 64 + ROW_A
        .byte 2, $0B, $3F, $0A, 64 + ROW_A
        .byte 2, $0B, $40, $0A, 64 + ROW_A
        .byte 2, $0B, $41, $0A, 64 + ROW_A
        .byte 2, $0B, $42, $0A, 64 + ROW_A
        .byte 2, $0B, $43, $0A, 64 + ROW_A
        .byte 2, $0B, $44, $0A, 64 + ROW_A
        .byte 0, $02, $1F, $00, 0
MODES = (* - modes) / MODE_BYTES

title:      .asciiz "SPRITES PER LINE"
caption:    .asciiz "OVERFLOW IRQS A FRAME"

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
