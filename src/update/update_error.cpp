/*
 * Turns an update error into the Russian sentence shown on the page: the kind alone picks one of
 * five fixed sentences and the error's own text is dropped, while the remaining kinds share a
 * sixth that carries it.
 */
#include "update/update_error.h"

#include <fmt/format.h>

namespace hx::update {

std::string user_message(const Error& error) {
  switch (error.kind) {
    case ErrorKind::kPackageFile:
    case ErrorKind::kNoInstaller:
    case ErrorKind::kPackageFormat:
      return "Не удалось подготовить установщик: файл обновления повреждён или нет доступа к временному каталогу.";
    case ErrorKind::kManifestJson:
    case ErrorKind::kNoRelease:
    case ErrorKind::kNoPlatform:
    case ErrorKind::kManifestDate:
    case ErrorKind::kDevelopmentKey:
      return "Сервер обновлений вернул непонятный ответ: манифест не разобрался. Попробуйте позже.";
    case ErrorKind::kEndpointUrl:
    case ErrorKind::kInsecureEndpoint:
      return "Адрес сервера обновлений задан неверно: нужен https. Сообщите разработчику.";
    case ErrorKind::kNetwork:
    case ErrorKind::kHttpStatus:
      return "Нет связи с сервером обновлений. Проверьте подключение к интернету и попробуйте ещё раз.";
    // The promise that nothing was touched rests on Updater::download, which checks signature and
    // signed version before it yields the Package that start_installer needs.
    case ErrorKind::kSignature:
    case ErrorKind::kSignedVersion:
      return "Подпись обновления не совпала с ключом приложения. Установка отменена, установленная версия не тронута.";
    // Listed by name, without a default, so that a compiler's switch warning can point out a newly
    // added kind.
    case ErrorKind::kNoEndpoints:
    case ErrorKind::kVersionSyntax:
    case ErrorKind::kUnsupported:
    case ErrorKind::kArchive:
    case ErrorKind::kTempFolder:
    case ErrorKind::kInstallerStart:
    case ErrorKind::kHost:
    case ErrorKind::kCancelled:
      break;
  }
  // The text goes in unchanged as an argument, so braces in it are not read as format fields:
  // kArchive with "bad {x}" ends in ": bad {x}".
  return fmt::format("Не удалось выполнить обновление: {}", error.text);
}

}  // namespace hx::update
