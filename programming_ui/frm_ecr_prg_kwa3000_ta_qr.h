#pragma once

#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"

// The print layouts of the time-and-attendance tables and the employees.
//
// The job codes and pay rates print as columns under a framed page header
// (date and time, the title in 20-point Arial, the page number) and a framed
// column header. The authority levels print on a landscape page, one band per
// level of five columns of eleven caption-value lines. The employees print
// one band per employee of four lines of four caption-value pairs; the
// social security number is masked.
class TFrmEcrPrgKwa3000JobCodesQr : public TFrmEcrPrgMntGrdQrList
{
    Q_OBJECT

public:
    explicit TFrmEcrPrgKwa3000JobCodesQr(QObject *owner = nullptr);
};

class TFrmEcrPrgKwa3000PayRatesQr : public TFrmEcrPrgMntGrdQrList
{
    Q_OBJECT

public:
    explicit TFrmEcrPrgKwa3000PayRatesQr(QObject *owner = nullptr);
};

class TFrmEcrPrgKwa3000AuthLvlsQr : public TFrmEcrPrgMntGrdQr
{
    Q_OBJECT

public:
    explicit TFrmEcrPrgKwa3000AuthLvlsQr(QObject *owner = nullptr);
};

class TfrmEcrPrgKwa3000EmployeeQr : public TFrmEcrPrgMntGrdQr
{
    Q_OBJECT

public:
    explicit TfrmEcrPrgKwa3000EmployeeQr(QObject *owner = nullptr);
};
