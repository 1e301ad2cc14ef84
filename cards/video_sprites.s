; Sprite card: 64 sprites of every size, both flips and both priority
; classes over a background of part-transparent tiles, in a 320-pixel,
; 224-line window. The sprite table is staged at VRAM $6000, moved to $7F00
; with a VRAM-to-VRAM copy (waited for: asked for during the display, it
; runs in the next vertical blank) and brought in by the sprite table DMA,
; whose completion interrupt is counted. Results for the tests, in work RAM:
; $2200 the status read that saw the copy's end, $2201 the number of completion
; interrupts, $2202 every status bit the interrupt handler has seen.
.include "hardware.inc"

.segment "BSS"
copy_status:    .res 1
satb_done:      .res 1
status_seen:    .res 1

.segment "CODE"
.org $E000
params:                     ; $E000
map_entry:      .word $0100
 ; every map entry: tile $100, sub-palette 0
satb_stage:     .word $6000
satb_address:   .word $7F00
                .res 10
bg_palette:                 ; $E010: background sub-palette 0
    .word $00C3, $007A, $0130, $0117, $0043, $00BE, $01D5, $0136
    .word $00F3, $0141, $012A, $0022, $0137, $0007, $01D2, $01AD
sprite_palettes:            ; $E030: sprite sub-palettes 0-3
    .word $00D7, $0071, $00E6, $012E, $008F, $019F, $01BE, $0004
    .word $0185, $019D, $0052, $0166, $00D9, $00AF, $008F, $0050
    .word $006F, $01EB, $0187, $00AD, $0035, $0030, $00C3, $0032
    .word $00B8, $01B2, $00B1, $0136, $0088, $019E, $0017, $0176
    .word $00EC, $0113, $0040, $01F3, $01D9, $00C2, $0029, $011B
    .word $0097, $01A9, $0142, $013D, $01C6, $01BA, $00BA, $0128
    .word $0063, $0169, $0024, $0018, $0153, $0075, $018C, $0095
    .word $01F9, $0029, $01B6, $0078, $01BC, $0034, $00C3, $008F
bg_tile:                    ; $E0B0: tile $100
    .word $60B0, $D060, $B0D0, $60B0, $D060, $B0D0, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
                .res $E100 - *
sprite_table:               ; $E100: 64 entries of 4 words
    .word $0054, $0034, $0200, $0080, $005C, $003E, $0202, $0001
    .word $0054, $005C, $0200, $0182, $0054, $0084, $0200, $1883
    .word $0054, $00A2, $0200, $9180, $0054, $00CA, $0200, $A801
    .word $0054, $00E8, $0200, $2182, $0054, $0110, $0208, $3983
    .word $0054, $0138, $0204, $B100, $0064, $0044, $0206, $0081
    .word $00A4, $002A, $020A, $0802, $00A8, $0032, $020C, $0083
    .word $00A8, $0025, $020E, $8080, $00A4, $005C, $0206, $9901
    .word $00AE, $0066, $020C, $0002, $00B8, $014C, $0202, $0883
    .word $00D6, $0018, $0204, $0080, $00F4, $0158, $0200, $8901
    .word $006C, $0016, $0204, $8102, $0083, $003B, $0206, $8183
    .word $009A, $0060, $0208, $9000, $00B1, $0085, $020A, $9081
    .word $00C8, $00AA, $020C, $9102, $00DF, $00CF, $020E, $9183
    .word $00F6, $00F4, $0200, $A800, $010D, $0119, $0202, $A881
    .word $0124, $013E, $0204, $A902, $0073, $0019, $0206, $A983
    .word $008A, $003E, $0208, $B800, $00A1, $0063, $020A, $B881
    .word $00B8, $0088, $020C, $B902, $00CF, $00AD, $020E, $B983
    .word $00E6, $00D2, $0200, $0000, $00FD, $00F7, $0202, $0081
    .word $0114, $011C, $0204, $0102, $0063, $0141, $0206, $0183
    .word $007A, $001C, $0208, $1000, $0091, $0041, $020A, $1081
    .word $00A8, $0066, $020C, $1102, $00BF, $008B, $020E, $1183
    .word $00D6, $00B0, $0200, $2800, $00ED, $00D5, $0202, $2881
    .word $0104, $00FA, $0204, $2902, $011B, $011F, $0206, $2983
    .word $006A, $0144, $0208, $3800, $0081, $001F, $020A, $3881
    .word $0098, $0044, $020C, $3902, $00AF, $0069, $020E, $3983
    .word $00C6, $008E, $0200, $8000, $00DD, $00B3, $0202, $8081
    .word $00F4, $00D8, $0204, $8102, $010B, $00FD, $0206, $8183
    .word $0122, $0122, $0208, $9000, $0071, $0147, $020A, $9081
    .word $0088, $0022, $020C, $9102, $009F, $0047, $020E, $9183
    .word $00B6, $006C, $0200, $A800, $00CD, $0091, $0202, $A881
    .word $00E4, $00B6, $0204, $A902, $00FB, $00DB, $0206, $A983
    .word $0112, $0100, $0208, $B800, $0061, $0125, $020A, $B881
    .word $0078, $014A, $020C, $B902, $008F, $0025, $020E, $B983
patterns:                   ; $E300: patterns $200-$207 (VRAM $4000)
    .word $00F0, $00F0, $00F0, $10F0, $30F0, $70F0, $F0F0, $F0F0
    .word $F0F0, $F0F0, $F0F0, $F0F0, $F0FF, $F0FF, $F0FF, $F0FF
    .word $03F0, $07F0, $0FF0, $0FF0, $0FF0, $0FF0, $0FF0, $0FF0
    .word $0FF0, $0FF0, $0FF0, $0FF0, $0FF0, $0FF0, $0FF0, $0FF0
    .word $000F, $000F, $000F, $000F, $3FF0, $7FF0, $FFF0, $FFF0
    .word $000F, $000F, $000F, $000F, $FFF0, $FFF0, $FFF0, $FFF0
    .word $0000, $0000, $0000, $0000, $000F, $000F, $000F, $000F
    .word $FFFF, $FFFF, $FFFF, $FFFF, $FFF0, $FFF0, $FFF0, $FFF0
    .word $FFFF, $FFFF, $FFFF, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $FFFF, $FFFF, $FFFF, $E000, $F000, $F800, $FC00, $FE00
    .word $FF00, $FF80, $FFC0, $FFE0, $FFF0, $FFF8, $FFFC, $FFFE
    .word $FFFF, $FFFF, $FFFF, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $FFFF, $FFFF, $FFFF, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $5555, $0000, $5555, $0000, $5555, $0000, $5555
    .word $0000, $5555, $0000, $5555, $0000, $5555, $0000, $5555
    .word $0000, $3333, $5555, $6666, $0000, $3333, $5555, $6666
    .word $0000, $3333, $5555, $6666, $0000, $3333, $5555, $6666
    .word $0000, $0F0F, $3333, $2D2D, $5555, $5A5A, $6666, $7878
    .word $0000, $0F0F, $3333, $2D2D, $5555, $5A5A, $6666, $7878
    .word $0000, $00FF, $0F0F, $1CE3, $3333, $36C9, $2D2D, $2AD5
    .word $5555, $55AA, $5A5A, $49B6, $6666, $639C, $7878, $7F80
    .word $0000, $0080, $07F0, $0FF8, $1FFC, $3FFE, $3FFE, $3FFE
    .word $7FFF, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0070, $0078, $007C, $007E, $007E, $007E
    .word $007F, $3F80, $3F80, $3F80, $1F80, $0F80, $0780, $0080
    .word $0000, $0080, $07F0, $0FF8, $1FFC, $3FFE, $3FFE, $3FFE
    .word $7FFF, $3F80, $3F80, $3F80, $1F80, $0F80, $0780, $0080
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $007E, $007E, $007E, $007C, $0078, $0070, $0000
    .word $2AAB, $2AAB, $0AAB, $0AAB, $02AB, $02AB, $00AB, $00AB
    .word $002B, $002B, $000B, $000B, $0003, $0003, $0001, $0000
    .word $6666, $2666, $0666, $0666, $0666, $0266, $0066, $0066
    .word $0066, $0026, $0006, $0006, $0006, $0002, $0000, $0000
    .word $1E1E, $1E1E, $1E1E, $0E1E, $061E, $021E, $001E, $001E
    .word $001E, $001E, $001E, $000E, $0006, $0002, $0000, $0000
    .word $01FE, $01FE, $01FE, $01FE, $01FE, $01FE, $01FE, $00FE
    .word $007E, $003E, $001E, $000E, $0006, $0002, $0000, $0000
    .word $F000, $F000, $F000, $F000, $F000, $F000, $F000, $F000
    .word $F000, $F000, $F000, $F000, $F000, $FFFF, $FFFF, $FFFF
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $F000, $F000, $F000, $F000, $F000, $F000, $F000, $F000
    .word $F000, $F000, $F000, $F000, $F000, $FFFF, $FFFF, $FFFF
    .word $5555, $AAAA, $5555, $AAAA, $5555, $AAAA, $5555, $AAAA
    .word $5555, $AAAA, $5555, $AAAA, $5555, $AAAA, $5555, $AAAA
    .word $3333, $6666, $CCCC, $9999, $3333, $6666, $CCCC, $9999
    .word $3333, $6666, $CCCC, $9999, $3333, $6666, $CCCC, $9999
    .word $0F0F, $1E1E, $3C3C, $7878, $F0F0, $E1E1, $C3C3, $8787
    .word $0F0F, $1E1E, $3C3C, $7878, $F0F0, $E1E1, $C3C3, $8787
    .word $00FF, $01FE, $03FC, $07F8, $0FF0, $1FE0, $3FC0, $7F80
    .word $FF00, $FE01, $FC03, $F807, $F00F, $E01F, $C03F, $807F
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $E007, $F007, $F807, $7C07, $3E07, $1F07, $0F87, $07C7
    .word $03E7, $01F7, $00FF, $007F, $003F, $001F, $000F, $0007
    .word $E000, $F000, $F800, $7C00, $3E00, $1F00, $0F80, $07C0
    .word $03E0, $01F0, $00F8, $007C, $003E, $001F, $000F, $0007
reset:
            card_start
            stz copy_status
            stz satb_done
            stz status_seen

            st0 #VDC_CR
            st1 #$00
            st2 #$00
            st0 #VDC_MWR        ; 32 x 32 map
            st1 #$00
            st2 #$00
            st0 #VDC_HDR        ; 320 pixels
            st1 #$27
            st2 #$00
            st0 #VDC_VDW        ; window lines 0-223
            st1 #$DF
            st2 #$00
            lda #$01            ; 7.16 MHz dots, as 320 pixels need: at
            sta a:VCE_CR        ; 5.37 the line has no time left for sprites

            stz a:VCE_ADDR_LO
            stz a:VCE_ADDR_HI
            tia bg_palette, VCE_DATA_LO, 32
            stz a:VCE_ADDR_LO
            lda #$01
            sta a:VCE_ADDR_HI
            tia sprite_palettes, VCE_DATA_LO, 128

            st0 #VDC_MAWR       ; the map, one entry everywhere
            st1 #$00
            st2 #$00
            st0 #VDC_VWR
            ldy #4
@rows:      ldx #0
@entry:     lda map_entry
            sta a:VDC_DATA_LO
            lda map_entry + 1
            sta a:VDC_DATA_HI
            inx
            bne @entry
            dey
            bne @rows

            st0 #VDC_MAWR
            st1 #$00
            st2 #$10
            st0 #VDC_VWR
            tia bg_tile, VDC_DATA_LO, 32
            st0 #VDC_MAWR
            st1 #$00
            st2 #$40
            st0 #VDC_VWR
            tia patterns, VDC_DATA_LO, 1024
            st0 #VDC_MAWR
            st1 #$00
            st2 #$60
            st0 #VDC_VWR
            tia sprite_table, VDC_DATA_LO, 512

            st0 #VDC_SOUR       ; stage -> table address, 256 words
            st1 #$00
            st2 #$60
            st0 #VDC_DESR
            st1 #$00
            st2 #$7F
            st0 #VDC_LENR
            st1 #$FF
            st2 #$00
@copying:   lda a:VDC_AR        ; the copy runs in vertical blank: its end
            tax
            and #$10
            beq @copying
            stx copy_status

            st0 #VDC_DCR        ; interrupt when the table copy completes
            st1 #$01
            st2 #$00
            st0 #VDC_DVSSR
            st1 #$00
            st2 #$7F
            st0 #VDC_CR         ; background, sprites, vertical-blank interrupt
            st1 #$C8
            st2 #$00
            lda #$05
            sta a:IRQ_MASK
            cli
main:       bra main

irq1:       pha
            lda a:VDC_AR
            pha
            ora status_seen
            sta status_seen
            pla
            and #$08
            beq @done
            inc satb_done
@done:      pla
            rti

no_irq:     rti
            .reloc

.segment "VECTORS"
            .word no_irq
            .word irq1
            .word no_irq
            .word no_irq
            .word reset
