#pragma once

#include <QString>
#include <optional>

namespace station::link {
class Message;
}

namespace station::usb {

// Sends records of a disk import to the cloud platform instead of the local table: the record
// over UDP to the cloud server, then its first photo from the disk to the cloud's FTP server.
// One per import run; used on the thread that runs the import.
class CloudStore {
public:
    virtual ~CloudStore() = default;
    // Stores one record (CloudStoreRecord, then CloudUploadPhoto with usbRoot). Empty on
    // success with "Result" and "Info" set on the record; else the error that ends the run
    // ("不能连接到云平台！", "云存储不成功！%s, 设备编号: %s").
    virtual QString storeRecord(link::Message& record, const QString& usbRoot) = 0;
};

}  // namespace station::usb
